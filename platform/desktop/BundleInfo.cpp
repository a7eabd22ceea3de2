/*
 * Reads the application folder's JSON description and answers from its text entries, with
 * fallbacks that keep a missing or damaged file from stopping the program.
 */
#include "platform/desktop/BundleInfo.h"

#include <QByteArray>
#include <QJsonDocument>

#include "core/ApplicationFolder.h"
#include "core/ConversionFailure.h"
#include "core/WholeFile.h"

namespace tamarindle {

BundleInfo BundleInfo::load(const std::filesystem::path& applicationFolder) {
    std::string bytes;
    try {
        bytes = readWholeFile(applicationFolder / "Contents" / "Info.json");
    } catch (const ConversionFailure&) {
        return {};
    }
    // Malformed JSON gives a null document, whose object() is empty, so the fallbacks apply here
    // as well.
    return BundleInfo(QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object());
}

const BundleInfo& BundleInfo::main() {
    // Loaded at the first call and kept, so later changes to the file go unseen until the next
    // start.
    static const BundleInfo info = load(applicationFolder());
    return info;
}

std::optional<QString> BundleInfo::text(const QString& key) const {
    const auto value = entries_.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString BundleInfo::displayName() const {
    return text(QStringLiteral("CFBundleDisplayName")).value_or(QStringLiteral("Tamarindle"));
}

QString BundleInfo::dataFolderName() const {
    return text(QStringLiteral("CFBundleIdentifier")).value_or(displayName());
}

}  // namespace tamarindle

#pragma once

#include <filesystem>
#include <optional>

#include <QJsonObject>
#include <QString>

namespace tamarindle {

// The application folder's Contents/Info.json: the program's identifier,
// display name, version and build. JSON keeps its types, so an entry counts
// as text only when it is a JSON string.
class BundleInfo {
public:
    BundleInfo() = default;
    explicit BundleInfo(QJsonObject entries) : entries_(std::move(entries)) {}

    // The Info.json of the application folder; a missing or unreadable file,
    // or one that holds no JSON object, gives no entries.
    static BundleInfo load(const std::filesystem::path& applicationFolder);
    // The running program's, read once.
    static const BundleInfo& main();

    // The entry when it is present and is text.
    std::optional<QString> text(const QString& key) const;

    // The name the program shows: "CFBundleDisplayName", else "Tamarindle".
    QString displayName() const;
    // The name of the program's folders for its own data:
    // "CFBundleIdentifier", else the display name.
    QString dataFolderName() const;

private:
    QJsonObject entries_;
};

}  // namespace tamarindle

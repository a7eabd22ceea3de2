/*
 * Hands out the product's name, tagline, links and petal colours from function-local statics, each
 * built on its first call and kept until the process ends, while the version text is put together
 * anew on every call.
 */
#include "app/shell/Brand.h"

#include <QCoreApplication>

namespace tamarindle::Brand {

QString appName() {
    static const QString name = appName(BundleInfo::main());
    return name;
}

QString appName(const BundleInfo& info) { return info.displayName(); }

// A translator must be installed before the first call: the static keeps whatever language that
// call found, and a later change of language does not reach it.
QString tagline() {
    // The welcome tour shows it above a text that already says where the
    // work is done.
    static const QString text = QCoreApplication::translate("Brand", "Convert and tidy your files in a moment.");
    return text;
}

// The links are configuration of the product.
const QUrl& website() {
    static const QUrl url(QStringLiteral("https://tamarindle.app/"));
    return url;
}

const QUrl& helpPage() {
    static const QUrl url(QStringLiteral("https://tamarindle.app/help/"));
    return url;
}

const QUrl& privacyPage() {
    static const QUrl url(QStringLiteral("https://tamarindle.app/privacy/"));
    return url;
}

const QUrl& supportMail() {
    static const QUrl url(QStringLiteral("mailto:support@tamarindle.app"));
    return url;
}

const std::array<QColor, 5>& petalColors() {
    static const std::array<QColor, 5> colors{
        QColor::fromRgbF(1.0f, 0.64f, 0.48f), QColor::fromRgbF(1.0f, 0.37f, 0.45f),
        QColor::fromRgbF(0.89f, 0.25f, 0.61f), QColor::fromRgbF(0.61f, 0.30f, 0.92f),
        QColor::fromRgbF(0.36f, 0.42f, 0.95f),
    };
    return colors;
}

QString versionString() { return versionString(BundleInfo::main()); }

QString versionString(const BundleInfo& info) {
    const QString missing = QStringLiteral("\u2013");
    // Both values go into one arg() call, so a "%2" inside the version text is not itself
    // replaced; version "2.0" without a build gives "2.0 (–)".
    return QStringLiteral("%1 (%2)").arg(info.text(QStringLiteral("CFBundleShortVersionString")).value_or(missing),
                                         info.text(QStringLiteral("CFBundleVersion")).value_or(missing));
}

}  // namespace tamarindle::Brand

#pragma once

#include <array>

#include <QColor>
#include <QString>
#include <QUrl>

#include "platform/desktop/BundleInfo.h"

namespace tamarindle {

// What identifies the product wherever it is shown: its name, tagline, links,
// version text and the five colours of the petal logo.
namespace Brand {

// The display name: Info.json's "CFBundleDisplayName" when it is text, else
// "Tamarindle". The running program's is made once.
QString appName();
QString appName(const BundleInfo& info);

// One sentence about the product, translated once, on first use.
QString tagline();

// The product's pages and support address (configuration of the product).
const QUrl& website();
const QUrl& helpPage();
const QUrl& privacyPage();
const QUrl& supportMail();

// The petal colours, in drawing order.
const std::array<QColor, 5>& petalColors();

// "<version> (<build>)" from "CFBundleShortVersionString" and
// "CFBundleVersion", an en dash standing for an entry that is missing or not
// text: "2.0 (41)", "– (–)".
QString versionString();
QString versionString(const BundleInfo& info);

}  // namespace Brand

}  // namespace tamarindle

#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace tamarindle::test {

// Saves what a test shows as build/screenshots/<name>.png, for a person to
// look at; the test fails when it cannot be written.
void saveScreenshot(const QImage& image, const QString& name);
void saveScreenshot(QWidget& widget, const QString& name);

}  // namespace tamarindle::test

/*
 * Writes PNG files into the build directory's screenshots folder; a widget is first rendered to an
 * image.
 */
#include "tests/support/Screenshot.h"
#include "tests/BuildPaths.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

namespace tamarindle::test {

void saveScreenshot(const QImage& image, const QString& name) {
    const QDir folder(QStringLiteral(TAMARINDLE_BINARY_DIR "/screenshots"));
    // mkpath also succeeds when the folder exists; on failure the assertion returns before saving.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

void saveScreenshot(QWidget& widget, const QString& name) { saveScreenshot(widget.grab().toImage(), name); }

}  // namespace tamarindle::test

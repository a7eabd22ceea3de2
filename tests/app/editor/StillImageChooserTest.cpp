/*
 * Checks the modal dialog that picks a still image, without a user. The chooser blocks until its
 * dialog closes, so chooseWith() queues its callback first, and the dialog's own event loop then
 * runs it to inspect the dialog and accept or reject it.
 */
#include "app/editor/StillImageChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

// Runs the chooser, opened in `folder`, and acts on its dialog once it shows.
std::optional<FileUrl> chooseWith(const std::filesystem::path& folder, const std::function<void(QFileDialog&)>& act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            QApplication::activeModalWidget()->close();
            return;
        }
        act(*dialog);
    });
    return chooseStillImage(folder);
}

TEST(StillImageChooser, OffersOneFileOfTheImageFormatsInTheFolderGiven) {
    test::TempDir folder;
    // The content is no real picture, which does not matter because the dialog filters by name.
    const auto cover = folder.write("cover.png", "x");
    folder.write("clip.mp4", "x");
    auto chosen = chooseWith(folder.path(), [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(folder.path().string()));
        EXPECT_EQ(dialog.windowTitle(), "Choose a still image");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        const QString filter = dialog.nameFilters().join(';');
        // The patterns list both cases of each letter, so a name such as COVER.PNG matches too.
        for (const char* pattern : {"*.[pP][nN][gG]", "*.[jJ][pP][eE][gG]", "*.[hH][eE][iI][cC]", "*.[sS][vV][gG]"})
            EXPECT_TRUE(filter.contains(pattern)) << pattern;
        EXPECT_FALSE(filter.contains("[mM][pP]4"));
        dialog.selectFile(QString::fromStdString(cover.string()));
        dialog.resize(720, 480);
        test::saveScreenshot(dialog, "editor-choose-still-image");
        // QFileDialog makes accept() protected. It is public and virtual in QDialog, so the call
        // through the base still runs the file dialog's version.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chosen, FileUrl(cover));
}

TEST(StillImageChooser, CancellingChoosesNothing) {
    EXPECT_EQ(chooseWith({}, [](QFileDialog& dialog) { dialog.reject(); }), std::nullopt);
}

}  // namespace
}  // namespace tamarindle

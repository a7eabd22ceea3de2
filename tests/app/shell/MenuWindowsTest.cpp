#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/shell/AboutPanel.h"
#include "app/shell/Acknowledgements.h"
#include "app/shell/Brand.h"
#include "app/shell/FileChooser.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::TempDir;

const QString kRule = QStringLiteral("\n\n") + QString(8, QChar(0x2015)) + QStringLiteral("\n\n");

TEST(Acknowledgements, TextFilesInByteOrderJoinedByARule) {
    TempDir dir;
    dir.write("b.txt", "Licence b.");
    dir.write("A.txt", "Licence A.");
    dir.write("c.TXT", "Left out.");
    dir.write("notes.md", "Left out.");
    std::filesystem::create_directory(dir / "folder.txt");
    EXPECT_EQ(acknowledgementsText(dir.path()), "A\n\nLicence A." + kRule + "b\n\nLicence b." + kRule + "folder\n\n");
    EXPECT_EQ(acknowledgementsText(dir / "missing"), "");
}

TEST(Acknowledgements, TheWindowIsMadeOnceAndTracked) {
    test::MenuFixture fixture;
    fixture.folder.write("ThirdParty/FFmpeg.txt", "FFmpeg, GPL 2 or later.");
    fixture.folder.write("ThirdParty/Qt.txt", "Qt, LGPL 3.");
    fixture.commands->presentAcknowledgements();
    QWidget* window = fixture.commands->acknowledgementsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Acknowledgements");
    EXPECT_EQ(window->size(), AcknowledgementsWindow::contentSize);
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), "FFmpeg\n\nFFmpeg, GPL 2 or later." + kRule + "Qt\n\nQt, LGPL 3.");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    const auto tracked = fixture.presence.trackedWindows();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), window), tracked.end());
    test::saveScreenshot(*window, QStringLiteral("acknowledgements"));

    // Closing hides it; it comes back as it was, text unchanged.
    fixture.folder.write("ThirdParty/Zlib.txt", "zlib.");
    window->close();
    fixture.commands->presentAcknowledgements();
    EXPECT_EQ(fixture.commands->acknowledgementsWindow(), window);
    EXPECT_EQ(text->toPlainText().count(QStringLiteral("zlib")), 0);
}

TEST(AboutPanel, CreditsSayWhatThisBuildUsesAndLinkTheSite) {
    const QString line = aboutCreditsLine();
    EXPECT_FALSE(line.contains(QStringLiteral("Updates:")));
    EXPECT_FALSE(line.contains(QStringLiteral("LGPL 2.1")));
    EXPECT_TRUE(line.contains(QStringLiteral("FFmpeg")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("See Help \u25B8 Acknowledgements.")));

    test::MenuFixture fixture;
    fixture.commands->presentAboutPanel();
    QDialog* panel = fixture.commands->aboutPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    auto* credits = panel->findChild<QLabel*>(QStringLiteral("credits"));
    ASSERT_TRUE(credits);
    EXPECT_TRUE(credits->openExternalLinks());
    const QString html = credits->text();
    EXPECT_TRUE(html.contains(Brand::tagline().toHtmlEscaped()));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1\">%2</a>").arg(Brand::website().toString(),
                                                                        Brand::website().host())));
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\"")));
    // Never tracked: the panel alone keeps no task-bar entry.
    EXPECT_TRUE(fixture.presence.trackedWindows().empty());
    test::saveScreenshot(*panel, QStringLiteral("about-panel"));
}

TEST(FileChooser, OffersTheFormatsFilesInAnyCaseWithTheMessage) {
    TempDir dir;
    for (const char* name : {"IMG.JPEG", "a.tar.gz", "Song.Flac", "notes.xyz", "README"}) dir.write(name, "");
    const auto dialog = fileChooser::make();
    EXPECT_EQ(dialog->windowTitle(), "Choose Files");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "Choose files to convert or edit. Originals are never changed.");

    dialog->setDirectory(QString::fromStdString(dir.path().native()));
    dialog->show();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    const auto shown = [&] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            const QModelIndex index = list->model()->index(row, 0, root);
            if (!list->isRowHidden(row) && (list->model()->flags(index) & Qt::ItemIsEnabled))
                names.append(index.data().toString());
        }
        names.sort();
        return names;
    };
    EXPECT_TRUE(test::waitUntil([&] { return shown().size() >= 3; }));
    EXPECT_EQ(shown(), QStringList({"IMG.JPEG", "Song.Flac", "a.tar.gz"}));
    test::saveScreenshot(*dialog, QStringLiteral("file-chooser"));
}

}  // namespace
}  // namespace tamarindle

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

#include "app/shell/AboutPanel.h"
#include "app/shell/Acknowledgements.h"
#include "app/shell/Brand.h"
#include "app/shell/FileChooser.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::TempDir;

// Reduces parts to their names, so a test compares which parts there are and their order in a
// single expectation.
std::vector<QString> namesOf(const std::vector<Acknowledgement>& parts) {
    std::vector<QString> names;
    for (const Acknowledgement& part : parts) names.push_back(part.name);
    return names;
}

// Byte order puts capitals before small letters, so "A" comes before "b" and "folder". The ending
// is matched with its case, which leaves out "c.TXT" as well as "notes.md".
TEST(Acknowledgements, TextFilesInByteOrder) {
    TempDir dir;
    dir.write("b.txt", "Licence b.");
    dir.write("A.txt", "Licence A.");
    dir.write("c.TXT", "Left out.");
    dir.write("notes.md", "Left out.");
    // A directory whose name ends in .txt is still listed, with an empty text, because it cannot
    // be read as a file.
    std::filesystem::create_directory(dir / "folder.txt");
    const auto parts = acknowledgements(dir.path());
    EXPECT_EQ(namesOf(parts), (std::vector<QString>{"A", "b", "folder"}));
    EXPECT_EQ(parts[1].text, "Licence b.");
    EXPECT_EQ(parts[2].text, "");
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(acknowledgements(dir / "missing").empty());
}

// Covers the choice of paragraph in the machine-readable format, and the fallback for texts that
// do not follow it.
TEST(Acknowledgements, ACopyrightFileGivesTheLicenceAndCopyrightOfTheWholePart) {
    const QString format = QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n");
    struct Row {
        const char* what;
        QString text;
        QString licence;
        QStringList copyright;
    };
    const Row rows[] = {
        {"the paragraph for every file",
         format + "Upstream-Name: Codec\nComment:\n Mostly LGPL.\n .\n Some GPL.\n\n"
                  "Files: * extra/*\nCopyright: 2001, Ann Author\n           2003-2020, The Codec Project\n"
                  "License: LGPL-2.1+\n\nFiles: tools/*\nCopyright: 2005 Bo\nLicense: GPL-2+\n\n"
                  "License: LGPL-2.1+\n The full licence.\n",
         "LGPL-2.1+", {"2001, Ann Author", "2003-2020, The Codec Project"}},
        {"an empty first copyright line",
         format + "\nFiles: *\nCopyright:\n  Ann\n  Bo <bo@example.org>\nLicense: BSD-3-clause\n",
         "BSD-3-clause", {"Ann", "Bo <bo@example.org>"}},
        {"no paragraph for every file: the header",
         format + "Upstream-Name: Tiny\nCopyright: 2010 Cy\nLicense: Zlib\n\nFiles: a.c\nLicense: MIT\n", "Zlib",
         {"2010 Cy"}},
        {"a free-form file",
         "Upstream Author:\n\n    Pat\n\nCopyright:\n\n    Copyright (C) 2010, Example Inc. All rights reserved.\n\n"
         "License:\n\n    Redistribution and use are permitted.\n\n    © 2011 Packager\n",
         "", {"Copyright (C) 2010, Example Inc. All rights reserved.", "© 2011 Packager"}},
    };
    for (const Row& row : rows) {
        const Acknowledgement part = summariseCopyright(QStringLiteral("Part"), row.text);
        EXPECT_EQ(part.licence, row.licence) << row.what;
        EXPECT_EQ(part.copyright, row.copyright) << row.what;
        // The summary leaves the text untouched, since the window shows it whole.
        EXPECT_EQ(part.text, row.text) << row.what;
    }
}

// Needs the staged ThirdParty folder in the build tree. The list of names is exact, so staging a
// further part or dropping one has to be matched here.
TEST(Acknowledgements, TheStagedCopyrightFilesEachNameTheirLicence) {
    const auto parts =
        acknowledgements(std::filesystem::path(TAMARINDLE_BINARY_DIR) / "Tamarindle/Contents/Resources/ThirdParty");
    EXPECT_EQ(namesOf(parts), (std::vector<QString>{"FFmpeg", "LAME", "WebP", "x264", "x265"}));
    for (const Acknowledgement& part : parts) {
        EXPECT_FALSE(part.copyright.isEmpty()) << part.name.toStdString();
        // WebP's file is free-form: its licence is in the text alone.
        if (part.name != "WebP") {
            EXPECT_FALSE(part.licence.isEmpty()) << part.name.toStdString();
        }
    }

    AcknowledgementsWindow window(parts);
    window.show();
    // A screenshot taken before the window is exposed could miss its contents, so the test stops
    // here if that does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Row 3 is x264 and row 0 further down is FFmpeg, by the order checked above.
    window.list().setCurrentRow(3);
    test::saveScreenshot(window, QStringLiteral("acknowledgements"));
    window.list().setCurrentRow(0);
    test::saveScreenshot(window, QStringLiteral("acknowledgements-ffmpeg"));
}

// Follows one window through opening, a change of selection, closing and opening again.
TEST(Acknowledgements, TheWindowIsMadeOnceAndTracked) {
    test::MenuFixture fixture;
    // The fixture's commands read this same ThirdParty folder, so the files have to exist before
    // the window is first presented.
    fixture.folder.write("ThirdParty/Codec.txt",
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
                         "Files: *\nCopyright: 2003-2022 Codec project\nLicense: GPL-2+\n\n"
                         "License: GPL-2+\n This program is free software; you can redistribute it and/or modify it "
                         "under the terms of the GNU General Public License.\n");
    fixture.folder.write("ThirdParty/Qt.txt", "Copyright (C) The Qt Company.");
    fixture.commands->presentAcknowledgements();
    // The cast gives null for a window of another class as well as for none, and the assertion
    // covers both.
    auto* window = qobject_cast<AcknowledgementsWindow*>(fixture.commands->acknowledgementsWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Acknowledgements");
    EXPECT_EQ(window->size(), AcknowledgementsWindow::contentSize);
    ASSERT_EQ(window->list().count(), 2);
    EXPECT_EQ(window->list().item(0)->text(), "Codec");
    // The first part is selected from the start, so the details are filled without a click.
    EXPECT_EQ(window->list().currentRow(), 0);
    const QString shown = window->details().toPlainText();
    for (const char* expected : {"Codec", "Licence: GPL-2+", "Copyright\n2003-2022 Codec project", "Full Text"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected << " in " << shown.toStdString();
    // The whole text keeps its own lines.
    EXPECT_TRUE(shown.contains("License: GPL-2+\n This program is free software; you can redistribute it and/or "
                               "modify it under the terms of the GNU General Public License."));
    EXPECT_TRUE(window->details().isReadOnly());
    EXPECT_TRUE(window->details().textInteractionFlags() & Qt::TextSelectableByMouse);
    window->list().setCurrentRow(1);
    EXPECT_TRUE(window->details().toPlainText().startsWith("Qt\n"));
    // Qt.txt names no licence, so the heading is left out and not shown empty.
    EXPECT_FALSE(window->details().toPlainText().contains("Licence:"));
    const auto tracked = fixture.presence.trackedWindows();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), window), tracked.end());

    // Closing hides it; it comes back as it was, with the same parts.
    fixture.folder.write("ThirdParty/Zlib.txt", "zlib.");
    // Zlib.txt was added just before this, so a count that stays at 2 afterwards shows that the
    // folder is not read again. The pointer stays usable because closing does not delete the
    // window.
    window->close();
    fixture.commands->presentAcknowledgements();
    EXPECT_EQ(fixture.commands->acknowledgementsWindow(), window);
    EXPECT_EQ(window->list().count(), 2);
}

// The credits line is checked as plain text first, then the panel's label as HTML.
TEST(AboutPanel, CreditsSayWhatThisBuildUsesAndLinkTheSite) {
    const QString line = aboutCreditsLine();
    // Neither an updates entry nor the LGPL 2.1 is mentioned in the credits of the build under
    // test.
    EXPECT_FALSE(line.contains(QStringLiteral("Updates:")));
    EXPECT_FALSE(line.contains(QStringLiteral("LGPL 2.1")));
    EXPECT_TRUE(line.contains(QStringLiteral("FFmpeg")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("See Help \u25B8 Acknowledgements.")));

    test::MenuFixture fixture;
    fixture.commands->presentAboutPanel();
    QDialog* panel = fixture.commands->aboutPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // Not modal, so the other windows stay usable while the panel is open.
    EXPECT_FALSE(panel->isModal());
    auto* credits = panel->findChild<QLabel*>(QStringLiteral("credits"));
    ASSERT_TRUE(credits);
    EXPECT_TRUE(credits->openExternalLinks());
    const QString html = credits->text();
    // The label holds rich text, so the tagline is escaped before it is looked for; a plain "&"
    // would not be found otherwise.
    EXPECT_TRUE(html.contains(Brand::tagline().toHtmlEscaped()));
    // The link leads to the whole address but shows the host alone.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1\">%2</a>").arg(Brand::website().toString(),
                                                                        Brand::website().host())));
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\"")));
    // Never tracked: the panel alone keeps no task-bar entry.
    EXPECT_TRUE(fixture.presence.trackedWindows().empty());
    test::saveScreenshot(*panel, QStringLiteral("about-panel"));
}

// Three of the five files have an ending the chooser offers, whatever its case. "notes.xyz" has an
// unknown ending and "README" has none.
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
    // This is the object name Qt gives the list inside its own file dialog. A native dialog has no
    // such child, so the test depends on the Qt one.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    const auto shown = [&] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            const QModelIndex index = list->model()->index(row, 0, root);
            // A file dialog may either hide the files its filter rejects or show them disabled, so
            // a row counts only if it is neither.
            if (!list->isRowHidden(row) && (list->model()->flags(index) & Qt::ItemIsEnabled))
                names.append(index.data().toString());
        }
        // Sorting makes the result independent of the view's order. It respects case, which puts
        // "Song.Flac" before "a.tar.gz".
        names.sort();
        return names;
    };
    // Qt's file system model reads the folder in the background, so the rows arrive some time
    // after show().
    EXPECT_TRUE(test::waitUntil([&] { return shown().size() >= 3; }));
    EXPECT_EQ(shown(), QStringList({"IMG.JPEG", "Song.Flac", "a.tar.gz"}));
    test::saveScreenshot(*dialog, QStringLiteral("file-chooser"));
}

}  // namespace
}  // namespace tamarindle

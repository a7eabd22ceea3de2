// The file chooser on an X server with a window manager, in its detailed
// view at its default size: the size, type and date of each file are whole
// (Qt's own widths cut "840 bytes", "PNG image" and a date the locale
// writes) and every column lies within the view, also when the dialog
// comes back with the column widths it kept from its last use.

#include <filesystem>
#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/shell/FileChooser.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

TEST(FileChooserOnX11, ShowsEveryColumnWholeAtItsDefaultSize) {
    const test::TempDir dir;
    dir.write("picture.png", std::string(840, 'x'));
    std::filesystem::resize_file(dir.write("film.mkv", ""), 1023 * 1024 * 1024 + 1000 * 1024);
    for (const char* name : {"report.docx", "song.flac", "archive.tar.gz", "page.pdf"}) dir.write(name, "x");
    std::filesystem::create_directory(dir / "folder");
    const int files = 7;
    for (const char* use : {"first", "again"}) {
        SCOPED_TRACE(use);
        const auto dialog = fileChooser::make();
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(QString::fromStdString(dir.path().native()));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(tree);
        const QModelIndex root = tree->rootIndex();
        // The model fills its columns as it reads the files.
        ASSERT_TRUE(test::waitUntil([&] {
            if (tree->model()->rowCount(root) != files) return false;
            for (int row = 0; row < files; ++row)
                if (tree->model()->index(row, 2, root).data().toString().isEmpty()) return false;
            return true;
        }));
        QApplication::processEvents();
        test::saveScreenshot(*dialog, QStringLiteral("file-chooser-columns-%1").arg(use));
        const QHeaderView* header = tree->header();
        EXPECT_LE(header->length(), tree->viewport()->width()) << "a column lies past the view's edge";
        QStyleOptionViewItem option;
        option.initFrom(tree);
        for (int row = 0; row < files; ++row)
            for (int column = 1; column < 4; ++column) {
                const QModelIndex index = tree->model()->index(row, column, root);
                SCOPED_TRACE(index.data().toString().toStdString());
                EXPECT_LE(tree->itemDelegate()->sizeHint(option, index).width(), header->sectionSize(column));
            }
    }
}

}  // namespace
}  // namespace tamarindle

#include "app/jobs/FormatVocabulary.h"

#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

TEST(FormatVocabulary, FormatsInCategoryMatchTheNameExactly) {
    using F = FileFormat;
    EXPECT_EQ(formatsInCategory("Video"), (std::vector<FileFormat>{F::mp4, F::mov, F::m4v, F::mkv, F::webm, F::gif}));
    EXPECT_EQ(formatsInCategory("Documents"), (std::vector<FileFormat>{F::pdf, F::docx, F::txt}));
    EXPECT_TRUE(formatsInCategory("images").empty());
    EXPECT_TRUE(formatsInCategory("").empty());
}

// What a file chooser filtered by the patterns lists in the folder.
QStringList shownBy(const QStringList& patterns, const test::TempDir& folder) {
    QFileSystemModel model;
    model.setNameFilterDisables(false);
    model.setNameFilters(patterns);
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    const QModelIndex root = model.setRootPath(QString::fromStdString(folder.path().string()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 5000));
    QStringList names;
    for (int row = 0; row < model.rowCount(root); ++row) names << model.index(row, 0, root).data().toString();
    names.sort();
    return names;
}

TEST(FormatVocabulary, ContentTypesLetEveryNameOfTheFormatThroughInAnyCase) {
    test::TempDir folder;
    for (const char* name : {"a.tar.gz", "B.TGZ", "c.gzip", "d.zip", "e.Gz", "f.gz.txt", "gz"}) folder.write(name, "");
    EXPECT_EQ(shownBy(contentTypes(FileFormat::gzip), folder),
              (QStringList{"B.TGZ", "a.tar.gz", "c.gzip", "e.Gz"}));
    EXPECT_EQ(shownBy(contentTypes(FileFormat::sevenZip), folder), QStringList{});
    EXPECT_EQ(contentTypes(FileFormat::sevenZip), QStringList{"*.7[zZ]"});
}

}  // namespace
}  // namespace tamarindle

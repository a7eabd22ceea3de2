/*
 * Checks two things the vocabulary offers: the list of formats in a named category, and the
 * wildcard patterns that stand for a format in a file chooser. The patterns are tried on one set
 * of names in two ways, through a QFileSystemModel over a real folder and through plain
 * case-sensitive matching, and both must let the same names through. The expected lists are
 * written in sorted order because both ways are compared with them element by element.
 */
#include "app/jobs/FormatVocabulary.h"

#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

TEST(FormatVocabulary, FormatsInCategoryMatchTheNameExactly) {
    using F = FileFormat;
    EXPECT_EQ(formatsInCategory("Video"), (std::vector<FileFormat>{F::mp4, F::mov, F::m4v, F::mkv, F::webm, F::gif}));
    EXPECT_EQ(formatsInCategory("Documents"), (std::vector<FileFormat>{F::pdf, F::docx, F::txt}));
    // The lookup is case-sensitive, so a lower-case name gives an empty list, as the empty name
    // does, and not an error.
    EXPECT_TRUE(formatsInCategory("images").empty());
    EXPECT_TRUE(formatsInCategory("").empty());
}

// What a file chooser filtered by the patterns lists in the folder.
QStringList shownBy(const QStringList& patterns, const test::TempDir& folder) {
    QFileSystemModel model;
    // With this off, the model leaves out names that do not match; by default it would list them
    // greyed out and the row count would include them.
    model.setNameFilterDisables(false);
    model.setNameFilters(patterns);
    // The model reads the folder in the background, so the spy has to exist before setRootPath()
    // or the signal could be missed.
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    const QModelIndex root = model.setRootPath(QString::fromStdString(folder.path().string()));
    EXPECT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }));
    QStringList names;
    for (int row = 0; row < model.rowCount(root); ++row) names << model.index(row, 0, root).data().toString();
    names.sort();
    return names;
}

// The names the patterns let through when they are matched case by case, as
// some native choosers do.
QStringList matchedExactly(const QStringList& patterns, const QStringList& names) {
    QStringList matched;
    for (const QString& name : names)
        for (const QString& pattern : patterns)
            if (QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive).match(name).hasMatch()) {
                matched << name;
                // One matching pattern is enough; going on could list a name twice.
                break;
            }
    return matched;
}

TEST(FormatVocabulary, ContentTypesLetEveryNameOfTheFormatThroughInAnyCase) {
    // "f.gz.txt" has the ending in the middle and "gz" has no dot, so neither may pass, while
    // "e.Gz" and "B.TGZ" must.
    const QStringList names{"B.TGZ", "a.tar.gz", "c.gzip", "d.zip", "e.Gz", "f.gz.txt", "gz"};
    const QStringList gzipNames{"B.TGZ", "a.tar.gz", "c.gzip", "e.Gz"};
    test::TempDir folder;
    for (const QString& name : names) folder.write(name.toStdString(), "");
    EXPECT_EQ(shownBy(contentTypes(FileFormat::gzip), folder), gzipNames);
    EXPECT_EQ(matchedExactly(contentTypes(FileFormat::gzip), names), gzipNames);
    EXPECT_EQ(shownBy(contentTypes(FileFormat::sevenZip), folder), QStringList{});
    // The digit has no case, so the letter alone becomes a bracket pair.
    EXPECT_EQ(contentTypes(FileFormat::sevenZip), QStringList{"*.7[zZ]"});
}

}  // namespace
}  // namespace tamarindle

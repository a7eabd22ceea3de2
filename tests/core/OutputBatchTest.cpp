/*
 * Runs the staging cycle on real temporary folders: a batch opens one transaction per source,
 * results are written to staged paths, flush() is called, and each commit moves its result to a
 * free name at the destination. Transactions with the same destination share one staging folder,
 * which belongs to the batch. The tests check that ending a transaction clears away its own
 * leftovers without touching its neighbours' files, and that the staging folder lasts until the
 * batch itself ends.
 */
#include "core/OutputBatch.h"

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/OutputTransaction.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// Returns a set because directory_iterator gives entries in no fixed order. Subfolders are listed
// by name but not entered.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The staging folders in the folder.
std::vector<fs::path> stagingFolders(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(OutputTransaction::stagingPrefix))
            found.push_back(entry.path());
    return found;
}

// The stream is a temporary, so the file is closed by the end of the statement and can be read or
// committed straight after. Existing content is replaced.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(OutputBatch, ResultsStageDirectlyInOneStagingFolderAndEachIsCommittedAlone) {
    const TempDir temp;
    std::vector<fs::path> sources;
    for (const char* name : {"a.png", "b.png", "c.png"}) sources.push_back(temp.write(name, name));
    // Occupies the name that b.png would get, so its commit has to settle for "b 2.jpg".
    write(temp / "b.jpg", "someone else's file");
    {
        OutputBatch batch;
        // Declared after the batch and therefore destroyed before it, also when an ASSERT leaves
        // the test early.
        std::vector<std::unique_ptr<OutputTransaction>> transactions;
        std::vector<fs::path> staged;
        for (const fs::path& source : sources) {
            // No destination is given, so the source's own folder is used.
            transactions.push_back(batch.open(source));
            staged.push_back(transactions.back()->resultPath("jpg"));
            write(staged.back(), "result of " + source.filename().string());
        }
        const auto folders = stagingFolders(temp.path());
        // An ASSERT, since front() on an empty vector is undefined.
        ASSERT_EQ(folders.size(), 1u);
        for (const auto& transaction : transactions) EXPECT_EQ(transaction->directory(), folders.front());
        // One file per result and nothing else: no folder per result.
        std::set<std::string> stagedNames;
        for (const fs::path& path : staged) {
            EXPECT_EQ(path.parent_path(), folders.front());
            EXPECT_TRUE(fs::is_regular_file(path)) << path;
            stagedNames.insert(path.filename().string());
        }
        EXPECT_EQ(namesIn(folders.front()), stagedNames);

        // One flush covers the three results, after they are written and before the first commit.
        batch.flush();
        for (std::size_t i = 0; i < transactions.size(); ++i)
            transactions[i]->commit(staged[i], transactions[i]->baseName(), "jpg");
        // Commits move the staged files out instead of copying them, so nothing is left behind.
        EXPECT_TRUE(namesIn(folders.front()).empty());
        EXPECT_EQ(readFile(temp / "b.jpg"), "someone else's file");
        EXPECT_EQ(readFile(temp / "b 2.jpg"), "result of b.png");
        transactions.clear();
        // The transactions are gone but the batch is alive, and so is its folder. It disappears at
        // the end of the block.
        EXPECT_TRUE(fs::is_directory(folders.front()));
    }
    EXPECT_TRUE(stagingFolders(temp.path()).empty());
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"a.png", "b.png", "c.png", "a.jpg", "b.jpg", "b 2.jpg",
                                                           "c.jpg"}));
}

TEST(OutputBatch, ATransactionRemovesOnlyWhatItStagedAndDidNotCommit) {
    const TempDir temp;
    const fs::path changed = temp.write("changed.png", "before");
    const fs::path kept = temp.write("kept.png", "kept");
    const fs::path folderResult = temp.write("pages.tiff", "pages");
    OutputBatch batch;
    // Three transactions share the staging folder and end differently: one commit is refused, one
    // succeeds, and one is not attempted.
    auto failing = batch.open(changed);
    auto committed = batch.open(kept);
    auto other = batch.open(folderResult);
    const fs::path staging = failing->directory();

    // A work folder is made only when asked for, beside the result.
    const fs::path named = failing->workFolder(false);
    EXPECT_EQ(named.parent_path(), staging);
    EXPECT_FALSE(fs::exists(named));
    const fs::path work = failing->workFolder();
    EXPECT_EQ(work, named);
    EXPECT_TRUE(fs::is_directory(work));
    // A file inside means that the work folder can only be removed together with its contents.
    write(work / "intermediate", "x");
    EXPECT_EQ(committed->workFolder(false).parent_path(), staging);
    EXPECT_NE(committed->workFolder(false), work);

    const fs::path failed = failing->resultPath("jpg");
    write(failed, "result");
    const fs::path good = committed->resultPath("jpg");
    write(good, "result");
    // A result may be a folder.
    const fs::path pages = other->resultPath("png");
    fs::create_directory(pages);
    write(pages / "Page 1.png", "page");

    // The source changes after its transaction was opened. The new text has 17 bytes against 6, so
    // the size differs as well as the time.
    write(changed, "after, and longer");
    batch.flush();
    const ConversionFailure failure = test::failureOf([&] { failing->commit(failed, failing->baseName(), "jpg"); });
    EXPECT_EQ(failure.kind(), ConversionFailure::Kind::changedSource);
    // The refused commit before it must not stop another transaction of the same batch.
    const fs::path output = committed->commit(good, committed->baseName(), "jpg");

    // Ending this transaction removes its staged result and its work folder, while the staged
    // pages of the open one stay.
    failing.reset();
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(pages));
    // The committed result has left the staging folder, so ending its transaction must not delete
    // it.
    committed.reset();
    EXPECT_EQ(readFile(output), "result");
    // These pages were not committed, so the folder goes along with the page in it.
    other.reset();
    EXPECT_TRUE(namesIn(staging).empty());
}

TEST(OutputBatch, OneStagingFolderPerDestination) {
    const TempDir first, second;
    const fs::path a = first.write("a.png", "a");
    const fs::path b = second.write("b.png", "b");
    OutputBatch batch;
    auto inFirst = batch.open(a);
    auto inSecond = batch.open(b);
    // The source lies in the second folder but the result is bound for the first, so it shares the
    // first folder's staging: the destination decides, not the source.
    auto intoFirst = batch.open(b, first.path());
    EXPECT_EQ(inFirst->directory(), intoFirst->directory());
    EXPECT_EQ(inSecond->directory().parent_path(), second.path());
    // Sharing a staging folder must not make two results share a path, even with the same
    // extension.
    EXPECT_NE(inFirst->resultPath("jpg"), intoFirst->resultPath("jpg"));
    batch.flush();
    EXPECT_EQ(stagingFolders(first.path()).size(), 1u);
    EXPECT_EQ(stagingFolders(second.path()).size(), 1u);
}

}  // namespace
}  // namespace tamarindle

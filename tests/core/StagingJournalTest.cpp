/*
 * Checks the file that remembers open staging folders, so that a later start can clear away what a
 * killed process left behind. The first test forks a child that records a folder and is killed,
 * then starts a new journal on the same file and looks at what was removed, kept and still listed.
 * The second has two journals compete for one file. In both, reading the file back shows the
 * folders still on record.
 */
#include "core/StagingJournal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/OutputTransaction.h"
#include "core/StagingLock.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Appends one raw record: a kind byte, the path's bytes and a closing zero byte. A path cannot
// contain a zero byte, so the end of a record is unambiguous even if the name holds a newline.
void appendRecord(const fs::path& journal, char kind, const fs::path& folder) {
    std::ofstream(journal, std::ios::binary | std::ios::app) << kind << folder.native() << '\0';
}

// A process that records into the journal, leaves one transaction open and is
// killed: the folder it names is what the next start must remove.
fs::path folderOfAKilledProcess(const fs::path& journal, const fs::path& source) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        StagingJournal::shared().start(journal);
        { OutputTransaction finished(source); }
        // This transaction stays open, while the one in the block above has already ended. The
        // journal must then name just this folder.
        OutputTransaction left(source);
        const std::string path = left.directory().native();
        if (::write(report[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(1);
        ::close(report[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string path;
    char buffer[4096];
    // The loop ends when no write end of the pipe is open, so the parent has to close its own copy
    // first and the child closes its copy after writing.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) path.append(buffer, got);
    ::close(report[0]);
    // Read while the child is paused, so the record is known to be on disk before the kill and not
    // written by any cleanup.
    EXPECT_EQ(StagingJournal::readFile(journal), std::set<fs::path>{path});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return path;
}

TEST(StagingJournal, TheNextStartRemovesWhatAKilledProcessLeftWhereverItWas) {
    TempDir state, destination, elsewhere;
    const fs::path journal = state / "Tamarindle" / "staging-folders";
    const fs::path left = folderOfAKilledProcess(journal, destination.write("clip.mov", "source"));
    ASSERT_TRUE(fs::is_directory(left));
    // Gives the left folder content, so removing it takes more than deleting an empty directory.
    std::ofstream(left / "partial.mp4") << "half a video";

    // A folder another process still works in, and a path that names no
    // staging folder, written into the file as if recorded.
    const fs::path held = OutputTransaction::makeStagingDirectory(elsewhere.path());
    // Held until the test ends, so the folder counts as in use when the next journal starts.
    const StagingLock lock(held);
    const fs::path notOurs = elsewhere / "Photos";
    fs::create_directory(notOurs);
    appendRecord(journal, '+', held);
    appendRecord(journal, '+', notOurs);

    StagingJournal next;
    next.start(journal);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::is_directory(held));
    EXPECT_TRUE(fs::is_directory(notOurs));
    // The removed folder and the one that is not a staging folder both leave the record, though
    // the latter stays on disk. The held one stays listed so that a later start can try again.
    EXPECT_EQ(StagingJournal::readFile(journal), std::set<fs::path>{held});

    // Recorded from now on, and forgotten again.
    next.record(elsewhere / ".tamarindle-NEW");
    EXPECT_EQ(StagingJournal::readFile(journal), (std::set<fs::path>{held, elsewhere / ".tamarindle-NEW"}));
    next.forget(elsewhere / ".tamarindle-NEW");
    next.forget(held);
    // Forgetting the last folder empties the file, so it does not grow with each transaction.
    EXPECT_EQ(fs::file_size(journal), 0u);
}

TEST(StagingJournal, ASecondProcessOnTheSameFileKeepsNoJournal) {
    TempDir state, destination;
    const fs::path journal = state / "staging-folders";
    StagingJournal first;
    first.start(journal);
    first.record(destination / ".tamarindle-A");

    // The first journal is still alive here. The second starts without an error, but what it
    // records must not reach the file.
    StagingJournal second;
    second.start(journal);
    second.record(destination / ".tamarindle-B");
    EXPECT_EQ(StagingJournal::readFile(journal), std::set<fs::path>{destination / ".tamarindle-A"});
}

}  // namespace
}  // namespace tamarindle

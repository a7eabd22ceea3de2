/*
 * Runs OutputTransaction against real folders: a result is staged in a hidden folder inside the
 * destination, committed under the first free name, and the staging folder goes at the end. Many
 * tests replace the two calls that claim a name, exclusiveRename and hardLink, with lambdas that
 * return errno values; this forces races, refusals and the fallback copy on a file system that
 * would not produce them. Permission cases run in a forked child without root and report back as
 * text. A named pipe holds a copy halfway for the tests that kill or cancel it. The last tests
 * cover the sweep of old staging folders and the removal of trees with restricted permissions.
 */
#include "core/OutputTransaction.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/OutputBatch.h"
#include "core/ProcessCancellation.h"
#include "core/RemoveTemporaryItem.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// Serves as both user and group id, for the child that drops root and for the folders handed to
// it.
constexpr uid_t kUnprivileged = 65534;  // nobody

// Lists direct entries, hidden ones included, so a staging folder left behind shows up when a test
// compares the whole set.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// lstat reports a link's own mode rather than its target's. The mask drops the file type and keeps
// the permission bits with set-user-ID, set-group-ID and sticky. When lstat fails, the expectation
// records it and the zeroed struct gives 0.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

mode_t currentUmask() {
    // umask() tells the old mask only by replacing it, so the mask is 0 until the next call puts
    // it back; no other thread may create files meanwhile.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Sets both access and modification time to now minus the given age. The flag AT_SYMLINK_NOFOLLOW
// makes this work on a link itself; without it the link's target would be aged instead.
void setModificationTime(const fs::path& path, std::chrono::seconds ago) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= ago.count();
    times[1] = times[0];
    // ASSERT_EQ returns from this helper only, so the calling test goes on after a failure here.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs the body in a child process that has dropped root (when the tests run
// as root, as in CI) so that permissions are really enforced. The body returns
// an empty text on success or what went wrong.
std::string runUnprivileged(const std::function<std::string()>& body) {
    // Brings the outcome back to the parent: after fork the two processes have separate memory, so
    // a string set in the child would never be seen here.
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome;
        // The order matters: supplementary groups, then the group id, then the user id. Once
        // setuid has given up root, the process may no longer change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 ||
                                 ::setuid(kUnprivileged) != 0))
            outcome = "could not drop privileges";
        else if (::geteuid() == 0)
            outcome = "still privileged";
        else {
            // An exception that left this block would unwind into the child's own copy of the test
            // runner, which would then carry on with the tests a second time.
            try {
                // Expectations that fail in here are recorded in the child's memory and lost with
                // it, which is why bodies return a text instead.
                outcome = body();
            } catch (const std::exception& error) {
                outcome = std::string("unexpected exception: ") + error.what();
            }
        }
        // The child then ends with _exit, which skips exit handlers and does not flush the stdio
        // buffers copied from the parent, so nothing is printed twice.
        ssize_t ignored = ::write(channel[1], outcome.data(), outcome.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[512];
    // The loop ends when read returns 0, which needs every write end closed: the parent has just
    // closed its own, and the child's goes when it exits. Reading comes before waitpid, so a child
    // with more text than the pipe holds cannot block while the parent waits for it.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed may have sent nothing, and an empty text would pass for success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child did not finish";
    return outcome;
}

// A folder the unprivileged child may work in.
fs::path handOver(const TempDir& temp, const std::string& name) {
    // Group and others get the execute bit alone: the child can pass through to its own folder but
    // can neither list nor change the parent folder.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::path folder = temp / name;
    fs::create_directory(folder);
    // Without root the child stays the same user, who already owns the new folder.
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(folder.c_str(), kUnprivileged, kUnprivileged), 0);
    }
    return folder;
}

// Claims for a file system that knows neither exclusive renames nor hard
// links, as many FUSE mounts and cloud drives.
const OutputTransaction::NameClaims kCopyOnly{
    [](const fs::path&, const fs::path&) { return EINVAL; },
    [](const fs::path&, const fs::path&) { return EPERM; },
};

// A named pipe in place of a staged file: a copy of it takes what the test
// writes and then waits for more, so that the test acts while a copy is
// halfway.
class StagedPipe {
public:
    // The path must be new, as mkfifo fails on an existing one. The object closes its own end of
    // the pipe but does not remove the pipe; that is left to the folder's owner.
    explicit StagedPipe(fs::path path) : path_(std::move(path)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
    }
    ~StagedPipe() { close(); }
    // The object owns a descriptor, and a copy would close it a second time.
    StagedPipe(const StagedPipe&) = delete;
    StagedPipe& operator=(const StagedPipe&) = delete;

    const fs::path& path() const { return path_; }

    // Opens the pipe once the copy reads it, giving up when `over` says that
    // no copy will come; then writes up to `bytes` bytes. Returns how many
    // went in before the reader went away.
    std::size_t feed(std::size_t bytes, const std::function<bool()>& over) {
        while (fd_ < 0) {
            // With O_NONBLOCK, opening a pipe for writing fails as long as nobody reads it, which
            // lets the loop ask `over` between attempts. A blocking open would hang for good if no
            // copy came.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ >= 0) break;
            if (over()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::fcntl(fd_, F_SETFL, 0);
        // The descriptor is blocking again from here, so a full pipe makes write wait for the
        // reader instead of failing and ending the loop early.
        const std::string block(64 << 10, 'v');
        std::size_t written = 0;
        while (written < bytes) {
            // A write may take less than asked, so the sum counts what really went in. 3 MiB goes
            // as 48 blocks of 64 KiB when each is taken whole.
            ssize_t put = ::write(fd_, block.data(), std::min(block.size(), bytes - written));
            // When the reader has gone, write fails with EPIPE, but only if the caller has blocked
            // or ignored SIGPIPE; otherwise the signal ends the process.
            if (put <= 0) break;
            written += static_cast<std::size_t>(put);
        }
        return written;
    }
    // Resetting the descriptor makes a second call harmless, such as the one from the destructor
    // after an explicit close.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path path_;
    // -1 while closed. It stays open between calls of feed, because closing it would give the
    // reader its end of file and let the copy finish.
    int fd_ = -1;
};

// The bytes in regular files inside the staging folders of the folder.
std::uintmax_t stagedBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    // With an error code, a folder that cannot be opened gives an iterator already at its end, so
    // it adds nothing instead of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().starts_with(OutputTransaction::stagingPrefix)) continue;
        for (const auto& inner : fs::recursive_directory_iterator(entry.path(), error))
            if (inner.is_regular_file(error)) total += inner.file_size(error);
    }
    return total;
}

// Only ConversionFailure is turned into text; another exception, such as fs::filesystem_error,
// goes on to the caller. A body that throws nothing gives "no failure", which matches no expected
// message and so fails the comparison.
std::string failureText(const std::function<void()>& body) {
    try {
        body();
    } catch (const ConversionFailure& failure) {
        return failure.errorDescription();
    }
    return "no failure";
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder holding
// nothing but clip.mov.
class OutputTransactionTest : public testing::Test {
protected:
    TempDir temp;
    // Must be declared after temp: members are initialised in order of declaration, and this one
    // writes into the folder.
    fs::path source = temp.write("clip.mov", "source bytes");

    // Puts a file where a conversion would leave its result and returns the path to pass to
    // commit. The stream is a temporary, so the file is flushed and closed before the path is
    // handed out.
    fs::path stage(OutputTransaction& transaction, const std::string& name, const std::string& bytes) {
        fs::path staged = transaction.directory() / name;
        std::ofstream(staged, std::ios::binary) << bytes;
        return staged;
    }
};

// Without a destination the staging folder goes beside the source; with one it goes inside that
// folder.
TEST_F(OutputTransactionTest, StagesInAPrivateFolderInsideTheDestination) {
    OutputTransaction transaction(source);
    EXPECT_EQ(transaction.destinationFolder(), temp.path());
    EXPECT_EQ(transaction.directory().parent_path(), temp.path());
    std::string name = transaction.directory().filename().string();
    // 12 bytes for ".tamarindle-" and 36 for a UUID as text: 32 hexadecimal digits and 4 dashes.
    ASSERT_EQ(name.size(), 12u + 36u);
    EXPECT_TRUE(name.starts_with(".tamarindle-"));
    // The search starts after the prefix, whose small letters are not in the set. The set has
    // capitals only, so a UUID in small letters fails too.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-", 12), std::string::npos) << name;
    // A UUID is grouped 8-4-4-4-12 and its version digit opens the third group: 8 + 1 + 4 + 1 = 14
    // places after the prefix.
    EXPECT_EQ(name[12 + 14], '4') << "a random (version 4) UUID";
    EXPECT_EQ(permissionsOf(transaction.directory()), 0700);

    fs::path elsewhere = temp / "out";
    fs::create_directory(elsewhere);
    OutputTransaction other(source, elsewhere);
    EXPECT_EQ(other.directory().parent_path(), elsewhere);
    EXPECT_NE(other.directory().filename(), transaction.directory().filename());
}

// The last extension goes, and a .tar in front of it goes as well if the last one is a compression
// suffix such as gz, whatever the case of the letters. So backup.tar.gz gives backup, while
// photo.tar.zip gives photo.tar. A dot at the very start begins no extension, so .profile stays
// whole.
TEST_F(OutputTransactionTest, BaseNameOfTheSource) {
    struct Case {
        const char* source;
        const char* base;
    } cases[] = {
        {"clip.mp4", "clip"},
        {"backup.tar.gz", "backup"},
        {"Logs.TAR.xz", "Logs"},
        {"data.tar.bz2", "data"},
        {"data.Tar.tbz2", "data"},
        {"photo.tar.zip", "photo.tar"},
        {"notes.tar", "notes"},
        {"backup.tgz", "backup"},
        {"README", "README"},
        {".profile", ".profile"},
        {"report.final.pdf", "report.final"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        OutputTransaction transaction(temp.write(c.source, "x"));
        EXPECT_EQ(transaction.baseName(), c.base);
    }
}

// Numbers 1 and 2 are taken, so the commit must land on 3 and leave the content of both older
// files alone.
TEST_F(OutputTransactionTest, CommitTakesTheFirstFreeName) {
    temp.write("clip.mp4", "old");
    temp.write("clip 2.mp4", "older");
    fs::path committed;
    // Both paths live outside the block so that they can be checked after the transaction's
    // destructor has run.
    fs::path staging;
    {
        OutputTransaction transaction(source);
        staging = transaction.directory();
        committed = transaction.commit(stage(transaction, "result.mp4", "new"), "clip", "mp4");
    }
    EXPECT_EQ(committed, temp / "clip 3.mp4");
    EXPECT_EQ(readFile(committed), "new");
    EXPECT_EQ(readFile(temp / "clip.mp4"), "old");
    EXPECT_EQ(readFile(temp / "clip 2.mp4"), "older");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"clip.mov", "clip.mp4", "clip 2.mp4", "clip 3.mp4"}));
}

TEST_F(OutputTransactionTest, NamesWithoutExtensionAndDanglingLinks) {
    // The link points at nothing, so fs::exists would call the name free. It still occupies the
    // name, so the commit has to move on to "clip 2" and leave the link in place.
    fs::create_symlink(temp / "nowhere", temp / "clip");
    OutputTransaction transaction(source);
    fs::path folder = transaction.directory() / "output";
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "page.png") << "png";
    fs::path committed = transaction.commit(folder, "clip", "");
    EXPECT_EQ(committed, temp / "clip 2");
    EXPECT_EQ(readFile(committed / "inner" / "page.png"), "png");
    EXPECT_TRUE(fs::is_symlink(temp / "clip"));
}

TEST_F(OutputTransactionTest, LongAndAccentedNamesAreCutToTheByteLimit) {
    std::string letters(300, 'a');
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\u00E9";
    OutputTransaction transaction(source);
    fs::path first = transaction.commit(stage(transaction, "a.pdf", "1"), letters, "pdf");
    // The same base again: the first commit holds number 1, so " 2.pdf" takes 6 bytes and 249
    // letters remain instead of 251.
    fs::path second = transaction.commit(stage(transaction, "b.pdf", "2"), letters, "pdf");
    // 400 bytes of letters against 251 of room: 125 whole letters fit, and the name ends at 254
    // bytes, one short of the limit.
    fs::path third = transaction.commit(stage(transaction, "c.txt", "3"), accented, "txt");
    EXPECT_EQ(first.filename().string(), std::string(251, 'a') + ".pdf");
    EXPECT_EQ(second.filename().string(), std::string(249, 'a') + " 2.pdf");
    EXPECT_EQ(first.filename().string().size(), 255u);
    EXPECT_EQ(second.filename().string().size(), 255u);
    std::string expected;
    for (int i = 0; i < 125; ++i) expected += "\u00E9";  // 125 × 2 bytes, plus ".txt"
    EXPECT_EQ(third.filename().string(), expected + ".txt");
    EXPECT_EQ(readFile(third), "3");
    // A name that is not UTF-8 keeps its bytes, and a tag stays whole.
    fs::path fourth = transaction.commit(stage(transaction, "d.png", "4"), letters + "\xE9", " Cleaned", "png");
    // The stem is 301 bytes and " Cleaned.png" takes 12 of the 255, so 243 letters stay and the
    // stray last byte falls to the cut.
    EXPECT_EQ(fourth.filename().string(), std::string(243, 'a') + " Cleaned.png");
    fs::path fifth = transaction.commit(stage(transaction, "e.png", "5"), "caf\xE9", " Cleaned", "png");
    EXPECT_EQ(fifth.filename().string(), "caf\xE9 Cleaned.png");
    EXPECT_EQ(readFile(fifth), "5");
}

TEST_F(OutputTransactionTest, AChangedSourceIsNotCommittedAndLeavesNoStagingFolder) {
    fs::path staging;
    {
        OutputTransaction transaction(source);
        staging = transaction.directory();
        fs::path staged = stage(transaction, "result.mp4", "new");
        // The new text has 11 bytes against the 12 of the old one, so the file differs in size as
        // well as in date.
        std::ofstream(source, std::ios::binary | std::ios::trunc) << "saved again";
        // The kind of the failure is checked, which failureText would not give. ADD_FAILURE throws
        // nothing itself, so the handler below cannot hide it.
        try {
            transaction.commit(staged, "clip", "mp4");
            ADD_FAILURE() << "the commit went through";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.kind(), ConversionFailure::Kind::changedSource);
        }
    }
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"clip.mov"}));
}

TEST_F(OutputTransactionTest, CommitFailures) {
    // Serves twice: here with a staged file that was never written, and at the end of the test
    // with a source that has gone.
    OutputTransaction transaction(source);
    EXPECT_EQ(failureText([&] { transaction.commit(transaction.directory() / "absent.mp4", "clip", "mp4"); }),
              "The converted output is missing.");

    // EACCES is a refusal, not a sign that the call is unsupported, so it must not lead to the
    // fallbacks. The hard link claims success, so a commit that went on to it would not end with
    // the permission text.
    OutputTransaction::NameClaims refusing{
        [](const fs::path&, const fs::path&) { return EACCES; },
        [](const fs::path&, const fs::path&) { return 0; },
    };
    OutputTransaction refused(source, std::nullopt, refusing);
    EXPECT_EQ(failureText([&] { refused.commit(stage(refused, "r.mp4", "x"), "clip", "mp4"); }),
              "Tamarindle doesn’t have permission to read or write this location.");

    // Since neither call touches the disk, the commit can only notice by looking for the result
    // under its new name.
    OutputTransaction::NameClaims silent{
        [](const fs::path&, const fs::path&) { return 0; },  // claims success but moves nothing
        [](const fs::path&, const fs::path&) { return 0; },
    };
    OutputTransaction unconfirmed(source, std::nullopt, silent);
    EXPECT_EQ(failureText([&] { unconfirmed.commit(stage(unconfirmed, "r.mp4", "x"), "clip", "mp4"); }),
              "The converted output could not be confirmed in its destination folder.");

    int attempts = 0;
    // The comma operator counts the call and then returns EEXIST, so each name looks taken.
    OutputTransaction::NameClaims crowded{
        [&](const fs::path&, const fs::path&) { return ++attempts, EEXIST; },
        [](const fs::path&, const fs::path&) { return 0; },
    };
    OutputTransaction full(source, std::nullopt, crowded);
    EXPECT_EQ(failureText([&] { full.commit(stage(full, "r.mp4", "x"), "clip", "mp4"); }),
              "Too many files have the same output name.");
    // One claim per number: the search ends after 10000 taken names instead of going on for ever.
    EXPECT_EQ(attempts, 10000);

    // A missing source surfaces as fs::filesystem_error rather than ConversionFailure. failureText
    // would let that pass, hence the different check.
    fs::remove(source);
    EXPECT_THROW(transaction.commit(stage(transaction, "late.mp4", "x"), "clip", "mp4"), fs::filesystem_error);
}

TEST_F(OutputTransactionTest, ANameTakenBeforeTheRenameMovesOnToTheNextNumber) {
    auto system = OutputTransaction::NameClaims::system();
    // Plants a file right before the real rename, in the gap between any look at the folder and
    // the claim. The rename then fails with EEXIST for clip.mp4, and the next number goes through
    // because nothing is planted there.
    OutputTransaction::NameClaims racing{
        [&](const fs::path& from, const fs::path& to) {
            if (to.filename() == "clip.mp4") std::ofstream(to) << "another program";
            return system.exclusiveRename(from, to);
        },
        system.hardLink,
    };
    OutputTransaction transaction(source, std::nullopt, racing);
    fs::path committed = transaction.commit(stage(transaction, "r.mp4", "ours"), "clip", "mp4");
    EXPECT_EQ(committed, temp / "clip 2.mp4");
    EXPECT_EQ(readFile(temp / "clip.mp4"), "another program");
    EXPECT_EQ(readFile(committed), "ours");
}

// An errno that means "not supported here" or "other device" must lead to a hard link, and if that
// is refused too, to a copy. Each row must end with the same visible result whichever way it took.
TEST_F(OutputTransactionTest, FallbacksWhereRenamesCannotBeExclusive) {
    auto system = OutputTransaction::NameClaims::system();
    struct Case {
        const char* name;
        // Returned by each rename in the row, so no commit here can succeed by renaming.
        int renameError;
        int linkError;  // -1: really link
        bool copied;
    } cases[] = {
        {"vfat: no exclusive rename, no hard links", EINVAL, EPERM, true},
        {"no exclusive rename, hard link works", ENOTSUP, -1, false},
        {"other device", EXDEV, -1, false},
        {"no such call, hard links refused", ENOSYS, EOPNOTSUPP, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        fs::path original = folder.write("clip.mov", "source");
        int links = 0;
        OutputTransaction::NameClaims claims{
            [&](const fs::path&, const fs::path&) { return c.renameError; },
            [&](const fs::path& existing, const fs::path& link) {
                ++links;
                return c.linkError < 0 ? system.hardLink(existing, link) : c.linkError;
            },
        };
        OutputTransaction transaction(original, std::nullopt, claims);
        fs::path staged = transaction.directory() / "r.mp4";
        std::ofstream(staged) << std::string(3 << 20, 'v');  // more than one copy step
        // A mode other than the usual default shows whether the permissions of the staged file
        // reach the result.
        fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::path committed = transaction.commit(staged, "clip", "mp4");
        EXPECT_EQ(committed, folder / "clip.mp4");
        EXPECT_EQ(readFile(committed), std::string(3 << 20, 'v'));
        // The umask still applies: 0640 stays 0640 under a mask of 022 and becomes 0600 under 077.
        EXPECT_EQ(permissionsOf(committed), 0640 & ~currentUmask());
        EXPECT_FALSE(fs::exists(staged));
        // The link is tried once in each row, whether it works or is refused and the copy follows.
        EXPECT_EQ(links, 1);
        struct stat info {};
        ASSERT_EQ(::lstat(committed.c_str(), &info), 0);
        // After a hard link the file has two names until the staged one is removed; a count of 1
        // shows that this was done.
        EXPECT_EQ(info.st_nlink, 1u);
        // The transaction is still alive here, so its staging folder belongs in the list.
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"clip.mov", "clip.mp4",
                                                                 transaction.directory().filename().string()}));
    }
}

TEST_F(OutputTransactionTest, ACopyKilledHalfwayLeavesOnlyStagingFoldersForTheSweep) {
    // Keeps the pipe out of temp, so that the listings there show only what the transaction itself
    // makes.
    TempDir elsewhere;
    StagedPipe staged(elsewhere / "r.mp4");
    // The copy needs a process of its own: SIGKILL runs no destructors, so whatever the
    // transaction had made stays on disk, as after a crash.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            OutputTransaction transaction(source, std::nullopt, kCopyOnly);
            transaction.commit(staged.path(), "clip", "mp4");
        } catch (...) {
        }
        ::_exit(0);
    }
    // waitpid with WNOHANG returns 0 while the child runs; anything else means that it has ended,
    // and feed stops waiting for a reader.
    const std::size_t fed = staged.feed(3 << 20, [&] { return ::waitpid(child, nullptr, WNOHANG) != 0; });
    // When feed returns, the last bytes may still sit in the pipe. This waits up to 1000 times 10
    // ms, or 10 seconds, for the copy to have written them all.
    for (int attempt = 0; attempt < 1000 && stagedBytes(temp.path()) < fed; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Halfway: the copy holds all that was fed and waits for more.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "clip.mp4")));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Asserted only now, because leaving the test before the kill would leave the child waiting on
    // the pipe.
    ASSERT_EQ(fed, 3u << 20);
    EXPECT_EQ(stagedBytes(temp.path()), fed);
    // The final name has not appeared, so the partial copy lies in a staging folder, where the
    // sweep can recognise it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "clip.mp4")));

    // An hour later the sweep finds only staging folders to remove.
    for (const auto& name : namesIn(temp.path()))
        if (name != "clip.mov") setModificationTime(temp / name, std::chrono::hours(2));
    // The sweep spares fresh folders by default, so the dates had to be set back first.
    OutputTransaction::removeStale(temp.path());
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"clip.mov"}));
}

TEST_F(OutputTransactionTest, ACancelledCopyStopsAndLeavesNothing) {
    TempDir elsewhere;
    StagedPipe staged(elsewhere / "r.mp4");
    auto token = ProcessCancellation::create();
    // Tells the feeder that commit has come back. If the copy never opened the pipe, the feeder
    // would otherwise wait for a reader without end.
    std::atomic<bool> returned = false;
    std::size_t fed = 0;
    // commit blocks this thread while it copies, so the writing side needs another one.
    std::thread feeder([&] {
        // The reader's end closing must not end the test with SIGPIPE; a
        // signal still pending goes with the thread.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask is the thread's own, so the rest of the process keeps its handling of SIGPIPE.
        // With the signal blocked, a write to the closed pipe fails with EPIPE and feed returns
        // its count.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        fed = staged.feed(1 << 20, [&] { return returned.load(); });
        if (fed == 0) return;
        // Comes after 1 MiB has gone in, so the cancellation meets a copy that is already under
        // way.
        token->cancel();
        // Never at its end, the copy can only stop by checking the token.
        fed += staged.feed(std::size_t{64} << 20, [] { return true; });
        // Gives a copy that ignored the token its end of file, so that the test fails instead of
        // hanging.
        staged.close();
    });
    OutputTransaction transaction(source, std::nullopt, kCopyOnly);
    auto failure = test::failureOf([&] { transaction.commit(staged.path(), "clip", "mp4", token); });
    returned = true;
    // Must come before fed is read: it is a plain variable written by the feeder, and join makes
    // its last value visible here.
    feeder.join();
    EXPECT_TRUE(failure.isCancelled());
    // 65 MiB were on offer in all; less than 8 MiB taken shows that the copy stopped soon after
    // the token was cancelled.
    EXPECT_LT(fed, std::size_t{8} << 20);
    EXPECT_EQ(namesIn(temp.path()),
              (std::set<std::string>{"clip.mov", transaction.directory().filename().string()}));
    // The staging folder is still there, as the transaction lives, but the partial copy inside has
    // been removed.
    EXPECT_EQ(stagedBytes(temp.path()), 0u);
}

// A cancelled job commits nothing: a claim under way when the job is
// cancelled ends before cancel() returns, and none begins afterwards.
TEST_F(OutputTransactionTest, ACancellationAndAClaimNeverOverlap) {
    auto token = ProcessCancellation::create();
    std::promise<void> claiming;
    std::atomic<bool> cancelReturned = false;
    auto claims = OutputTransaction::NameClaims::system();
    // The init capture copies the system's rename before the assignment replaces it. Reading
    // claims.exclusiveRename inside the lambda instead would call the lambda itself again.
    claims.exclusiveRename = [&, rename = claims.exclusiveRename](const fs::path& from, const fs::path& to) {
        // A promise can be set only once and throws the second time, so this transaction may claim
        // just one name; clip.mp4 is free, so the first claim is enough.
        claiming.set_value();
        // Gives a cancel() that did not wait for this claim time to return.
        for (int i = 0; i < 30 && !cancelReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // When cancel() waits for the claim as it should, the loop above runs its full 300 ms
        // before the rename happens.
        return rename(from, to);
    };
    OutputTransaction first(source, std::nullopt, claims);
    const fs::path staged = stage(first, "r.mp4", "result");
    bool committedBeforeCancelReturned = false;
    std::thread canceller([&] {
        // Holds the cancellation back until the claim has begun, so that the two really meet.
        claiming.get_future().wait();
        token->cancel();
        cancelReturned = true;
        // Looked up right after cancel() returns: the file can only be there if cancel() waited
        // for the rename to end.
        committedBeforeCancelReturned = fs::exists(temp / "clip.mp4");
    });
    // The claim began before the cancellation, so the commit still succeeds although its token is
    // cancelled by the time it returns.
    EXPECT_EQ(first.commit(staged, "clip", "mp4", token), temp / "clip.mp4");
    canceller.join();
    EXPECT_TRUE(committedBeforeCancelReturned);

    OutputTransaction second(source);
    const fs::path later = stage(second, "r.mp4", "later");
    // The token stays cancelled, so a commit that starts with it now has to fail before it claims
    // a name.
    EXPECT_TRUE(test::failureOf([&] { second.commit(later, "clip", "mp4", token); }).isCancelled());
    second.cleanup();
    first.cleanup();
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"clip.mov", "clip.mp4"}));
}

TEST_F(OutputTransactionTest, AFolderFromAnotherFileSystemIsCopiedWhole) {
    // A pointer, because the folder must outlive the block that sets TMPDIR and may not be made at
    // all, in which case the test is skipped.
    std::unique_ptr<TempDir> other;
    {
        test::ScopedEnvironment memory("TMPDIR", "/dev/shm");
        try {
            other = std::make_unique<TempDir>();
        } catch (const std::exception&) {
        }
    }
    // Equal device numbers mean one file system, where a commit would not have to cross from one
    // to another.
    struct stat here {}, there {};
    if (!other || ::stat(temp.path().c_str(), &here) != 0 || ::stat(other->path().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is not another file system here";

    fs::path folder = *other / "output";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "Page 1.png") << "1";
    std::ofstream(folder / "sub" / "Page 2.png") << "2";
    // The target is relative, so the copied link must carry the same text and point at the copied
    // page. Had the copy followed it, read_symlink below would throw.
    fs::create_symlink("Page 1.png", folder / "first");
    auto system = OutputTransaction::NameClaims::system();
    // Each rename reports EXDEV, and the real hardLink offers no way out, since the system does
    // not allow hard links to folders. What remains is to rebuild the tree.
    OutputTransaction::NameClaims crossing{[](const fs::path&, const fs::path&) { return EXDEV; }, system.hardLink};
    OutputTransaction transaction(source, std::nullopt, crossing);
    fs::path committed = transaction.commit(folder, "pages", "");
    EXPECT_EQ(committed, temp / "pages");
    EXPECT_EQ(readFile(committed / "Page 1.png"), "1");
    EXPECT_EQ(readFile(committed / "sub" / "Page 2.png"), "2");
    EXPECT_EQ(fs::read_symlink(committed / "first"), "Page 1.png");
    // A commit moves its result, so the original must be gone even when the content had to be
    // copied.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(namesIn(temp.path()),
              (std::set<std::string>{"clip.mov", "pages", transaction.directory().filename().string()}));
}

TEST_F(OutputTransactionTest, FallbackMovesOnWhenTheNameIsTaken) {
    // No file named clip.mp4 exists here; only the link call says so. The commit has to believe
    // that EEXIST and take the next number, while EPERM for clip 2.mp4 means "cannot link" and
    // leads to the copy.
    OutputTransaction::NameClaims claims{
        [](const fs::path&, const fs::path&) { return EXDEV; },
        [](const fs::path&, const fs::path& link) { return link.filename() == "clip.mp4" ? EEXIST : EPERM; },
    };
    OutputTransaction transaction(source, std::nullopt, claims);
    fs::path committed = transaction.commit(stage(transaction, "r.mp4", "ours"), "clip", "mp4");
    EXPECT_EQ(committed, temp / "clip 2.mp4");
    EXPECT_EQ(readFile(committed), "ours");
    // Shows that EEXIST from the link did not lead to a copy under the same name.
    EXPECT_FALSE(fs::exists(temp / "clip.mp4"));

    // The exclusive create refuses a planted link, never writing through it.
    fs::create_symlink(temp / "planted-target", temp / "victim.mp4");
    // Called directly to reach a name that is already a link. A taken name gives false rather than
    // an exception, which lets a caller go on to the next number.
    EXPECT_FALSE(transaction.copyFallback(stage(transaction, "s.mp4", "x"), temp / "victim.mp4", false));
    EXPECT_FALSE(fs::exists(temp / "planted-target"));
}

TEST_F(OutputTransactionTest, FolderFallbackRecreatesTheFolder) {
    OutputTransaction::NameClaims claims{
        [](const fs::path&, const fs::path&) { return ENOSYS; },
        [](const fs::path&, const fs::path&) { return EPERM; },
    };
    // Holds the name with an empty folder. Copying into it would merge two results, so the commit
    // must create "pages 2" instead, and this one must still be empty at the end.
    fs::create_directory(temp / "pages");
    OutputTransaction transaction(source, std::nullopt, claims);
    fs::path folder = transaction.directory() / "output";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "Page 001.png") << "1";
    std::ofstream(folder / "sub" / "Page 002.png") << "2";
    fs::path committed = transaction.commit(folder, "pages", "");
    EXPECT_EQ(committed, temp / "pages 2");
    EXPECT_EQ(readFile(committed / "Page 001.png"), "1");
    EXPECT_EQ(readFile(committed / "sub" / "Page 002.png"), "2");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(temp / "pages"));
}

TEST_F(OutputTransactionTest, AFailedCopyLeavesNothingBehind) {
    fs::path folder = handOver(temp, "shared");
    std::string outcome = runUnprivileged([&]() -> std::string {
        fs::path original = folder / "clip.mov";
        std::ofstream(original) << "source";
        OutputTransaction::NameClaims claims{
            [](const fs::path&, const fs::path&) { return EINVAL; },
            [](const fs::path&, const fs::path&) { return EPERM; },
        };
        {
            OutputTransaction transaction(original, std::nullopt, claims);
            fs::path staged = transaction.directory() / "r.mp4";
            std::ofstream(staged) << "unreadable";
            // Takes all permissions from the staged file, so the copy cannot open it. Root would
            // read it regardless, which is why the body runs in the unprivileged child.
            fs::permissions(staged, fs::perms::none);
            std::string text = failureText([&] { transaction.commit(staged, "clip", "mp4"); });
            if (text != "Tamarindle doesn’t have permission to read or write this location.")
                return "commit gave: " + text;
        }
        // The block has ended, so the transaction's destructor has run; neither its staging folder
        // nor a partial clip.mp4 may remain.
        auto names = namesIn(folder);
        if (names != std::set<std::string>{"clip.mov"}) return "left behind: " + std::to_string(names.size());
        return "";
    });
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"clip.mov"}));
}

TEST_F(OutputTransactionTest, AResultThatCannotBeConfirmedIsRemoved) {
    fs::path folder = handOver(temp, "shared");
    std::string outcome = runUnprivileged([&]() -> std::string {
        fs::path original = folder / "clip.mov";
        std::ofstream(original) << "source";
        // A drop box: items can go in, but its listing cannot be read.
        fs::path box = folder / "box";
        fs::create_directory(box);
        // With write and execute but no read permission, entries can be created and renamed in the
        // box, while opening it for a listing fails.
        fs::permissions(box, fs::perms::owner_write | fs::perms::owner_exec);
        {
            OutputTransaction transaction(original, box);
            fs::path staged = transaction.directory() / "r.mp4";
            std::ofstream(staged) << "result";
            // Claiming the name can work here; it is the look at the destination afterwards that
            // fails, so the commit must take its result out again.
            std::string text = failureText([&] { transaction.commit(staged, "clip", "mp4"); });
            if (text != "Tamarindle doesn’t have permission to read or write this location.")
                return "commit gave: " + text;
        }
        // The same in a batch, which looks at the destination once.
        {
            // The batch has its own block so that it and its transaction are gone before the box
            // is inspected.
            OutputBatch batch;
            const auto transaction = batch.open(original, box);
            fs::path staged = transaction->resultPath("mp4");
            std::ofstream(staged) << "result";
            batch.flush();
            std::string text = failureText([&] { transaction->commit(staged, "clip", "mp4"); });
            if (text != "Tamarindle doesn’t have permission to read or write this location.")
                return "batch commit gave: " + text;
        }
        // The check itself needs to read the box. It also has to come after both blocks, since the
        // staging folders lie inside the box until their transactions end.
        fs::permissions(box, fs::perms::owner_all);
        if (!fs::is_empty(box)) return "left behind: " + fs::directory_iterator(box)->path().filename().string();
        return "";
    });
    EXPECT_EQ(outcome, "");
}

TEST_F(OutputTransactionTest, AnUnwritableDestinationFailsWithThePermissionText) {
    fs::path folder = handOver(temp, "shared");
    std::ofstream(folder / "clip.mov") << "source";
    fs::path locked = temp / "locked";
    fs::create_directory(locked);
    // Mode 0755: a child that has dropped root can enter and list the folder but not create
    // anything in it.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::others_read);
    std::string outcome = runUnprivileged([&]() -> std::string {
        // The constructor already fails, because it is the step that makes the staging folder.
        std::string text = failureText([&] { OutputTransaction transaction(folder / "clip.mov", locked); });
        if (text != "Tamarindle doesn’t have permission to read or write this location.") return text;
        return "";
    });
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(OutputTransactionTest, CleanupRemovesTheStagingFolderOnce) {
    OutputTransaction transaction(source);
    fs::path committed = transaction.commit(stage(transaction, "r.mp4", "kept"), "clip", "mp4");
    // An extra file shows that cleanup removes the folder with its contents, not just an empty
    // one.
    stage(transaction, "leftover.tmp", "x");
    transaction.cleanup();
    EXPECT_FALSE(fs::exists(transaction.directory()));
    fs::create_directory(transaction.directory());  // whatever appears later is not ours to remove
    // A repeated call must do nothing, even when a folder with the same name exists again.
    transaction.cleanup();
    EXPECT_TRUE(fs::exists(transaction.directory()));
    EXPECT_EQ(readFile(committed), "kept");
}

TEST(RemoveTemporaryItemTest, RemovesReadOnlyAndUnreadableSubfolders) {
    TempDir temp;
    fs::path folder = handOver(temp, "shared");
    // Lies outside the tree to be removed but is reached by a link inside it. The removal must
    // delete the link and not follow it.
    fs::path outside = temp / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    std::string outcome = runUnprivileged([&]() -> std::string {
        fs::path item = folder / "item";
        fs::create_directories(item / "readonly" / "deeper");
        std::ofstream(item / "readonly" / "a.txt") << "a";
        std::ofstream(item / "readonly" / "deeper" / "b.txt") << "b";
        fs::create_directories(item / "closed");
        std::ofstream(item / "closed" / "c.txt") << "c";
        fs::create_directory_symlink(outside, item / "link");
        // Deleting an entry needs write permission on the folder that holds it, so b.txt, and
        // a.txt under the next line, can go only once the removal has given that permission back.
        fs::permissions(item / "readonly" / "deeper", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(item / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        // With no permission at all the folder cannot even be listed, so it must be opened up
        // before c.txt can be found.
        fs::permissions(item / "closed", fs::perms::none);
        removeTemporaryItem(item);
        // symlink_status does not follow links, so a leftover of any kind counts as still there.
        if (fs::exists(fs::symlink_status(item))) return "the folder is still there";
        removeTemporaryItem(item);  // nothing there: no failure
        return "";
    });
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(readFile(outside / "keep.txt"), "keep");
}

TEST(OutputTransactionStaleTest, RemovesOldStagingFoldersOnly) {
    TempDir temp;
    using namespace std::chrono_literals;
    fs::path elsewhere = temp / "elsewhere";
    fs::create_directory(elsewhere);
    // Removal takes three things at once: one of the two staging prefixes, a real folder, and an
    // age past the limit. The rows with removed set to false each miss one of them.
    struct Entry {
        std::string name;
        enum { folder, file, link } kind;
        std::chrono::seconds age;
        bool removed;
    } entries[] = {
        {".tamarindle-OLD", Entry::folder, 2h, true},
        {".tamarindle-NEW", Entry::folder, 10min, false},
        {".conversiontool-OLD", Entry::folder, 2h, true},
        {".tamarindle-FILE", Entry::file, 2h, false},
        {".tamarindle-LINK", Entry::link, 2h, false},
        {"other-OLD", Entry::folder, 2h, false},
    };
    for (const auto& e : entries) {
        fs::path path = temp / e.name;
        if (e.kind == Entry::folder) {
            fs::create_directory(path);
            std::ofstream(path / "staged.bin") << "x";
        } else if (e.kind == Entry::file) {
            std::ofstream(path) << "x";
        } else {
            fs::create_directory_symlink(elsewhere, path);
        }
        // Has to come last: creating staged.bin changes the folder's modification time and would
        // make it look new.
        setModificationTime(path, e.age);
    }
    // The link's target is old as well, so its age would not save it if the sweep followed the
    // link.
    setModificationTime(elsewhere, 2h);
    OutputTransaction::removeStale(temp.path());
    for (const auto& e : entries)
        EXPECT_EQ(fs::exists(fs::symlink_status(temp / e.name)), !e.removed) << e.name;
    EXPECT_TRUE(fs::exists(elsewhere));

    // With the limit lowered to 5 minutes, the folder dated 10 minutes back is now old enough.
    OutputTransaction::removeStale(temp.path(), 5min);
    EXPECT_FALSE(fs::exists(temp / ".tamarindle-NEW"));
    // A folder that does not exist must be passed over without an exception.
    OutputTransaction::removeStale(temp / "missing");
}

// A conversion writing one large file for hours never changes its staging
// folder's date: the lock, not the date, keeps a live folder.
TEST(OutputTransactionStaleTest, KeepsTheFoldersOfLiveTransactions) {
    TempDir temp;
    const fs::path source = temp.write("source.txt", "x");
    // Held by a pointer so that the transaction can be ended in the middle of the test.
    auto live = std::make_unique<OutputTransaction>(source);
    // A staging folder made without a transaction, as a run that died would leave it: same name
    // pattern and age, but nobody holds it.
    const fs::path abandoned = OutputTransaction::makeStagingDirectory(temp.path());
    for (const auto& folder : {live->directory(), abandoned})
        ASSERT_EQ(test::runShell("touch -d '2 hours ago' " + folder.string()), 0);

    OutputTransaction::removeStale(temp.path());
    EXPECT_TRUE(fs::is_directory(live->directory()));
    EXPECT_FALSE(fs::exists(abandoned));

    // Copied first, because the transaction cannot be asked for its folder once it is gone.
    const fs::path folder = live->directory();
    // The sweep spared the folder, but its own transaction must still remove it on ending.
    live.reset();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tamarindle

/*
 * Checks how a source file is stamped and how a stored selection notices that the file is no
 * longer the same. One test compares a stamp with what lstat reports. The main table makes a fresh
 * file, stamps it, builds a selection from it, applies one change and then verifies, sorting the
 * result by whether nothing, a ConversionFailure or a filesystem_error came out. A last test
 * covers paths that are refused from the start.
 */
#include "core/SourceStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/DragSelection.h"
#include "tests/support/TempDir.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets the modification time to the nanosecond and leaves the access time alone through
// UTIME_OMIT. A link would be changed itself, not its target. The kernel still moves the change
// time on such a call, and the same-size rewrite case relies on that.
void setModified(const fs::path& path, SourceStamp::Time time) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Reads the change time, which utimensat cannot set to a chosen value, so a rewrite shows here
// even after the modification time is put back.
SourceStamp::Time statusChanged(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

TEST(SourceStamp, ReadsTheFileItself) {
    TempDir dir;
    auto file = dir.write("a.txt", "hello");
    setModified(file, {1'700'000'000, 123'456'789});
    auto stamp = SourceStamp::of(file);
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(stamp.size, 5u);
    EXPECT_EQ(stamp.modified, (SourceStamp::Time{1'700'000'000, 123'456'789}));
    // The identity is the inode number. Together with the device it tells one file from another
    // that has the same size and times.
    EXPECT_EQ(stamp.identity, info.st_ino);
    EXPECT_EQ(stamp.device, info.st_dev);
    EXPECT_EQ(stamp.changed, (SourceStamp::Time{info.st_ctim.tv_sec, info.st_ctim.tv_nsec}));
}

// Every way a selected file can change or stop being acceptable, as stamping
// and verifying a selection see it.
TEST(SourceStamp, ChangesAndRefusals) {
    enum class Outcome { unchanged, changedSource, invalid, noSuchFile };
    // The change callback receives the file already stamped and selected, and the directory for
    // making further files. The verify field is the outcome expected afterwards.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const TempDir& dir)> change;
        Outcome verify;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&, const TempDir&) {}, Outcome::unchanged},
        {"rewritten with a new time",
         [](const fs::path& file, const TempDir& dir) {
             dir.write(file.filename(), "HELLO");
             // Still five bytes, and the time is later by a single nanosecond, so a stamp cut to
             // microseconds would miss this.
             setModified(file, {1'700'000'000, 123'456'790});
         },
         Outcome::changedSource},
        {"rewritten with a new size",
         [](const fs::path& file, const TempDir& dir) {
             dir.write(file.filename(), "hello!");
             // The old time is put back, which leaves the size, now six bytes instead of five, as
             // a difference that does not depend on the clock.
             setModified(file, {1'700'000'000, 123'456'789});
         },
         Outcome::changedSource},
        {"rewritten in place with the same size, its time put back",
         [](const fs::path& file, const TempDir& dir) {
             // The change time moves with the kernel's coarse clock: a
             // rewrite within the same tick would leave it as it was.
             const auto before = statusChanged(file);
             // The deadline keeps the loop from running forever where the change time does not
             // move; the case then fails at verification instead of hanging.
             const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
             do {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 dir.write(file.filename(), "HELLO");
                 setModified(file, {1'700'000'000, 123'456'789});
             } while (statusChanged(file) == before && std::chrono::steady_clock::now() < deadline);
         },
         Outcome::changedSource},
        {"replaced by another file of the same size and time",
         [](const fs::path& file, const TempDir& dir) {
             auto other = dir.write("other.txt", "HELLO");
             setModified(other, {1'700'000'000, 123'456'789});
             // Both files exist until the rename, so their inodes must differ. The new file takes
             // over the name with the old size and modification time.
             fs::rename(other, file);
         },
         Outcome::changedSource},
        {"replaced by a symbolic link",
         [](const fs::path& file, const TempDir& dir) {
             auto other = dir.write("other.txt", "hello");
             fs::remove(file);
             // The target is a regular file with the same content, so following the link would
             // hide the replacement.
             fs::create_symlink(other, file);
         },
         Outcome::invalid},
        {"replaced by a folder",
         [](const fs::path& file, const TempDir&) {
             fs::remove(file);
             fs::create_directory(file);
         },
         Outcome::invalid},
        {"deleted", [](const fs::path& file, const TempDir&) { fs::remove(file); }, Outcome::noSuchFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir.write("a.txt", "hello");
        setModified(file, {1'700'000'000, 123'456'789});
        // The stamp and the selection are both taken before the change. Swapping this order would
        // compare the changed file with itself.
        const auto before = SourceStamp::of(file);
        const DragSelection selection({file});
        c.change(file, dir);
        try {
            selection.verify({file});
            // Reached when verify did not throw, so a case that expected a refusal fails here.
            EXPECT_EQ(c.verify, Outcome::unchanged);
            EXPECT_EQ(SourceStamp::of(file), before);
        } catch (const ConversionFailure& failure) {
            if (c.verify == Outcome::changedSource) {
                EXPECT_EQ(failure.kind(), ConversionFailure::Kind::changedSource);
                // The new stamp must differ as well, which ties the reported failure to a
                // difference in the stamp's own fields.
                EXPECT_NE(SourceStamp::of(file), before);
            } else {
                EXPECT_EQ(c.verify, Outcome::invalid);
                EXPECT_EQ(failure, ConversionFailure::invalid("Only regular files are supported."));
            }
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(c.verify, Outcome::noSuchFile);
            // A deleted file is not turned into a ConversionFailure: the system error passes
            // through with its ENOENT code.
            EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
        }
    }
}

TEST(SourceStamp, RefusesWhatIsNotALocalFile) {
    EXPECT_EQ(ConversionFailure::invalid("Choose a local file."), [] {
        try {
            SourceStamp::of("https://example.com/a.mp4");
        } catch (const ConversionFailure& failure) {
            return failure;
        }
        // Returned when nothing was thrown. It is a different failure from the expected one, so
        // the comparison fails instead of passing by accident.
        return ConversionFailure::engine("no failure");
    }());
    EXPECT_THROW(SourceStamp::of("relative/a.txt"), ConversionFailure);
    EXPECT_THROW(SourceStamp::of(""), ConversionFailure);
    // An absolute path that exists is not enough: a character device is refused like the relative
    // path above.
    EXPECT_THROW(SourceStamp::of("/dev/null"), ConversionFailure);
}

}  // namespace
}  // namespace tamarindle

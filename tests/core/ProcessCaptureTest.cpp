/*
 * Checks a collector of process output that has a byte limit: append tells whether a chunk was
 * taken, and result gives the kept text or throws. Without tailOnly, one chunk that does not fit
 * makes the result fail; with it, older bytes give way to newer ones.
 */
#include "core/ProcessCapture.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

const ConversionFailure kOverflow =
    ConversionFailure::engine("The media engine exceeded the supported diagnostic output limit.");

TEST(ProcessCapture, Limits) {
    struct Case {
        const char* name;
        std::int64_t limit;
        bool tailOnly;
        std::vector<std::string> chunks;
        std::vector<bool> taken;
        std::optional<std::string> result;  // none: fails with the overflow
    };
    const Case cases[] = {
        {"refuses past the limit", 10, false, {"123456", "abcde"}, {true, false}, std::nullopt},
        {"fills up to the limit", 10, false, {"1234", "abcdef"}, {true, true}, "1234abcdef"},
        // A refused chunk is not kept; a later one that fits still is.
        {"keeps what came before", 10, false, {"123456", "abcde", "wxyz"}, {true, false, true}, std::nullopt},
        {"a limit of 0 is 1", 0, false, {"a", "b"}, {true, false}, std::nullopt},
        {"a negative limit is 1", -5, false, {"a"}, {true}, "a"},
        {"tail of several chunks", 4, true, {"abc", "defg"}, {true, true}, "defg"},
        {"tail of one long chunk", 4, true, {"abcdef"}, {true}, "cdef"},
        {"tail across chunks", 4, true, {"ab", "c", "de"}, {true, true, true}, "bcde"},
        {"tail below the limit", 4, true, {"ab"}, {true}, "ab"},
        {"tail with a limit of 0", 0, true, {"abc"}, {true}, "c"},
        {"empty", 10, false, {}, {}, ""},
    };
    // With a limit of 10, 6 bytes are taken, 5 more would make 11 and are refused, and 4 then fit
    // exactly, yet the result still fails because of the refusal. In tail mode with a limit of 4,
    // "ab", "c" and "de" leave "bcde".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessCapture capture(c.limit, c.tailOnly);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(capture.append(c.chunks[i]), c.taken[i]) << i;
        try {
            EXPECT_EQ(capture.result(), c.result);
        } catch (const ConversionFailure& failure) {
            // Getting here in a case that expects text is a failure too, as its result is not
            // nullopt.
            EXPECT_EQ(c.result, std::nullopt);
            EXPECT_EQ(failure, kOverflow);
        }
    }
}

TEST(ProcessCapture, ReportsTheOverflowBeforeAReadFailure) {
    const auto readFailure = posixFailure(EIO, "/helpers/ffmpeg");

    // Only 3 of 10 bytes are used, so there is no overflow and the stored failure comes out. Of
    // two stored failures the later one counts.
    ProcessCapture failedRead(10, false);
    failedRead.append("abc");
    failedRead.setFailure(ConversionFailure::engine("earlier"));
    failedRead.setFailure(readFailure);
    try {
        failedRead.result();
        FAIL() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, readFailure);
    }

    // The 3 bytes exceed the limit of 2, so both errors are present and the overflow must win.
    ProcessCapture both(2, false);
    both.append("abc");
    both.setFailure(readFailure);
    try {
        both.result();
        FAIL() << "no failure";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure, kOverflow);
    }
}

}  // namespace
}  // namespace tamarindle

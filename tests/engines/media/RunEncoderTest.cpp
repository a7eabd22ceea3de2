/*
 * Exercises runEncoder through its outcomes: a finished file with progress, refused settings, a
 * damaged source, a retry, a cancelled job and a missing engine. The first tests run the ffmpeg in
 * the built helpers folder. The others point EngineRunner at a folder holding a shell script named
 * ffmpeg, whose log shows how often it was started and with which words.
 */
#include "engines/media/RunEncoder.h"

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "tests/BuildPaths.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::TempDir;

// The path is joined from two string literals at compile time, so the macro has to expand to a
// literal. Inside FakeFFmpeg the member of the same name hides this constant.
const fs::path helpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// A closing newline adds no empty item: "a\nb\n" gives two lines, and empty text gives none. That
// lets the size of the result serve as a count of calls.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline, end is npos and the count becomes huge; substr then stops at
        // the end of the text.
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

TEST(RunEncoder, EncodesWithDebianFFmpegAndReportsProgress) {
    TempDir workspace;
    std::vector<double> reported;
    const ProgressScope progress([&reported](double value) { reported.push_back(value); });
    ArgumentList arguments = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
    const ArgumentList aac = aacArguments(128);
    arguments.insert(arguments.end(), aac.begin(), aac.end());
    // The percent sign checks that a name resembling a frame pattern still reaches ffmpeg as a
    // plain file name.
    const fs::path output = workspace / "tone 100%.m4a";

    runEncoder(EngineRunner(helpers), arguments, output, workspace.path(), progress, 2);

    EXPECT_TRUE(fs::is_regular_file(output));
    // Has to come first, as back() on an empty list is undefined. The order check below allows
    // repeated values but no step backwards.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

    // ffmpeg never overwrites: a second run into the same file fails.
    EXPECT_TRUE(failureOf([&] { runEncoder(EngineRunner(helpers), arguments, output, workspace.path(), {}, 2); }));
}

// Words that ffmpeg refuses are the engine's fault, not the file's; a file
// that ffmpeg cannot read keeps its own failure.
TEST(RunEncoder, RefusedArgumentsAreTheEnginesOwnFailure) {
    TempDir workspace;
    const fs::path garbage = workspace.write("garbage.mp4", std::string(4096, 'x'));
    const ArgumentList clip = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1"};
    struct Case {
        const char* name;
        ArgumentList arguments;
        std::string message;
        std::string detail;  // a piece of ffmpeg's words in the details
    };
    const std::string refused = "The encoder refused the settings Tamarindle chose for this file.";
    // The first two cases fail on their settings and share one message. The third has no settings
    // of its own, so what fails there is reading the source.
    const Case cases[] = {
        {"an option value the encoder does not take",
         {"-c:v", "libx264", "-colorspace", "gbr"}, refused, "colorspace"},
        {"an option ffmpeg does not know", {"-c:v", "libx264", "-no-such-option", "1"}, refused, "no-such-option"},
        {"a damaged source", {}, "The file appears to be damaged or isn’t a valid media file.", "Invalid data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list selects the garbage file as input. The other cases use a generated clip
        // that ffmpeg can read, so that just the added options can be at fault.
        ArgumentList arguments = c.arguments.empty() ? ArgumentList{"-i", garbage.string()} : clip;
        if (!c.arguments.empty()) arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto failure = failureOf([&] {
            // Each case writes to a file named after itself, because the cases share one workspace
            // and ffmpeg will not overwrite.
            runEncoder(EngineRunner(helpers), arguments, workspace / (std::string(c.name) + ".mp4"),
                       workspace.path(), {}, 1);
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_NE(failure->details().value_or("").find(c.detail), std::string::npos) << failure->details().value_or("");
    }
}

// A stand-in ffmpeg that logs each command line and behaves as told: the way
// to make the AAC encoder refuse its bit-rate mode, which Debian's never does.
struct FakeFFmpeg {
    TempDir helpers;
    TempDir workspace;

    explicit FakeFFmpeg(const std::string& behaviour) {
        // Each start appends its words, joined by spaces, as one line. The log's path is relative,
        // so calls() finds it only if runEncoder starts ffmpeg in the workspace. The loop leaves
        // the last argument, the output path, in $last for the behaviour that follows.
        const fs::path script = helpers.write("ffmpeg", "#!/bin/sh\n"
                                                        "printf '%s\\n' \"$*\" >> calls.log\n"
                                                        "for last; do :; done\n" +
                                                            behaviour);
        // The script has to be executable, or it could not be started as ffmpeg.
        fs::permissions(script, fs::perms::owner_all);
    }
    // The cancelled case expects zero calls from here, although no start has created a log by
    // then.
    std::vector<std::string> calls() const { return lines(test::readFile(workspace / "calls.log")); }
};

// Writes the output and refuses "cvbr" like the AudioToolbox encoder does;
// otherwise writes the output, failing as "-n" would when it already exists.
const char* refusesVariableBitRate =
    "case \" $* \" in *\" cvbr \"*) : > \"$last\"; echo '[aac_at @ 0x1] Error setting mode' >&2; exit 1;; esac\n"
    "[ -e \"$last\" ] && { echo \"File '$last' already exists. Exiting.\" >&2; exit 1; }\n"
    ": > \"$last\"\n";

TEST(RunEncoder, RetriesOnceAtConstantBitRateWhenTheAACEncoderRefusesVariable) {
    FakeFFmpeg fake(refusesVariableBitRate);
    const fs::path output = fake.workspace / "out.m4a";
    // Two streams carry the variable mode, so the retry has to change both words. Everything else,
    // the bit rate included, must stay the same.
    const ArgumentList arguments = {"-i", "in.wav", "-c:a", "aac_at", "-aac_at_mode:a", "cvbr", "-c:a:1", "aac_at",
                                    "-aac_at_mode:a:1", "cvbr", "-b:a", "256k"};

    // The first start leaves an empty output file behind and fails. The script refuses to run onto
    // an existing file, so the retry succeeds only if that leftover is removed in between.
    runEncoder(EngineRunner(fake.helpers.path()), arguments, output, fake.workspace.path(), {}, 1);

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string prefix = "-hide_banner -nostdin -loglevel error -n -i in.wav -c:a aac_at -aac_at_mode:a ";
    EXPECT_EQ(calls[0], prefix + "cvbr -c:a:1 aac_at -aac_at_mode:a:1 cvbr -b:a 256k " + output.string());
    EXPECT_EQ(calls[1], prefix + "cbr -c:a:1 aac_at -aac_at_mode:a:1 cbr -b:a 256k " + output.string());
    EXPECT_TRUE(fs::exists(output));
}

TEST(RunEncoder, OtherFailuresAreNotRetried) {
    struct Case {
        const char* name;
        const char* behaviour;
        ArgumentList arguments;
        bool cancelled;
        ConversionFailure::Kind kind;
        std::size_t calls;
    };
    // A retry needs both a mention of aac_at in the diagnostics and "cvbr" as a whole argument;
    // "x-cvbr" does not count. The fourth case meets both and fails again, so its 2 calls show
    // that there is no third attempt. The last one exits with success but writes nothing, which
    // counts as a failure of the engine.
    const Case cases[] = {
        {"diagnostics without aac_at", "echo 'Invalid argument' >&2; exit 1\n", {"-b:a", "cvbr"}, false,
         ConversionFailure::Kind::failed, 1},
        {"no cvbr among the arguments", "echo '[aac_at] refused' >&2; exit 1\n", {"-b:a", "x-cvbr"}, false,
         ConversionFailure::Kind::failed, 1},
        {"a cancelled job", refusesVariableBitRate, {"-aac_at_mode:a", "cvbr"}, true,
         ConversionFailure::Kind::cancelled, 0},
        {"the retry fails too", "echo '[aac_at] refused' >&2; exit 1\n", {"-aac_at_mode:a", "cvbr"}, false,
         ConversionFailure::Kind::failed, 2},
        {"no output written", "exit 0\n", {"-c:a", "aac"}, false, ConversionFailure::Kind::engine, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFFmpeg fake(c.behaviour);
        auto token = ProcessCancellation::create();
        // Cancelled before the start, so ffmpeg must not run at all.
        if (c.cancelled) token->cancel();
        const auto failure = failureOf([&] {
            runEncoder(EngineRunner(fake.helpers.path(), token), c.arguments, fake.workspace / "out.m4a",
                       fake.workspace.path(), {}, 1);
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        if (c.kind == ConversionFailure::Kind::engine) {
            EXPECT_EQ(failure->errorDescription(), "The encoder did not create an output file.");
        }
        EXPECT_EQ(fake.calls().size(), c.calls);
    }
}

// The runner is given an empty folder. This has to end as unavailable, with advice to reinstall,
// and not as a failure of the file.
TEST(RunEncoder, AMissingFFmpegIsUnavailable) {
    TempDir empty;
    const auto failure =
        failureOf([&] { runEncoder(EngineRunner(empty.path()), {}, empty / "out.mp4", empty.path(), {}, 1); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ConversionFailure::Kind::unavailable);
    EXPECT_EQ(failure->message(), "The local ffmpeg engine is missing. Reinstall Tamarindle.");
}

}  // namespace
}  // namespace tamarindle

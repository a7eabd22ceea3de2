/*
 * Checks the command line in three steps: whether the first argument is a verb, what parseVerb()
 * makes of the arguments, and what the help lists. parseVerb() returns either a VerbRequest or a
 * string naming the problem, so the tests first check which of the two it holds and then compare
 * it.
 */
#include "app/shell/VerbHelp.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using Verb = VerbRequest::Verb;
using Arguments = std::vector<std::string>;

// The match is exact and minds case. A file called convert can still be given as ./convert, and a
// lone dash is a file argument, not a verb.
TEST(CommandLineVerbs, OnlyTheFirstArgumentNamesAVerb) {
    for (const char* verb : {"convert", "tool", "read-qr", "show", "--help", "-h", "--version"})
        EXPECT_TRUE(isVerb(verb)) << verb;
    for (const char* file : {"a.png", "./convert", "Convert", "", "-"}) EXPECT_FALSE(isVerb(file)) << file;
}

TEST(CommandLineVerbs, RequestsAreReadAsGiven) {
    struct Case {
        Arguments arguments;
        Verb verb;
        std::string choice;
        Arguments files;
        std::optional<std::string> name;
        bool nul;
    };
    // The second case covers three rules at once: a value may be joined with an equals sign, -0
    // means the same as --null, and after a double dash even a name starting with a dash is a
    // file.
    const Case cases[] = {
        {{"convert", "--to", "jpg", "a.png", "b c.heic"}, Verb::convert, "jpg", {"a.png", "b c.heic"}, {}, false},
        {{"convert", "--to=gzip", "-0", "--", "-odd.png"}, Verb::convert, "gzip", {"-odd.png"}, {}, true},
        {{"tool", "compress", "--name", "a.mp4", "-"}, Verb::tool, "compress", {"-"}, "a.mp4", false},
        {{"read-qr", "--null", "codes.pdf"}, Verb::readQRCodes, "", {"codes.pdf"}, {}, true},
        {{"show"}, Verb::show, "", {}, {}, false},
        {{"tool", "--help"}, Verb::help, "", {}, {}, false},
        {{"--version"}, Verb::version, "", {}, {}, false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseVerb(c.arguments);
        // The text after the check is evaluated only on failure, when the result holds the string,
        // so std::get does not throw there.
        ASSERT_TRUE(std::holds_alternative<VerbRequest>(parsed)) << c.arguments[0] << ": " << std::get<std::string>(parsed);
        const auto& request = std::get<VerbRequest>(parsed);
        EXPECT_EQ(request.verb, c.verb);
        EXPECT_EQ(request.choice, c.choice);
        EXPECT_EQ(request.files, c.files);
        EXPECT_EQ(request.stdinName, c.name);
        EXPECT_EQ(request.nulSeparated, c.nul);
    }
}

TEST(CommandLineVerbs, WrongUsageSaysWhatIsWrong) {
    // The wording is compared in full. In the last case --to is known to convert but not to tool,
    // so options are judged by verb.
    const std::pair<Arguments, std::string> cases[] = {
        {{"convert", "a.png"}, "convert needs --to FORMAT"},
        {{"convert", "--to"}, "--to needs a format"},
        {{"convert", "--to", "jpg"}, "no FILE given"},
        {{"tool"}, "tool needs a TOOL"},
        {{"read-qr", "-", "-", "--name", "a.png"}, "standard input (-) can be given once"},
        {{"read-qr", "-"}, "standard input (-) needs --name NAME"},
        {{"read-qr", "--name", "a.png", "b.png"}, "--name names standard input (-), which is not given"},
        {{"show", "a.png"}, "show takes nothing more"},
        {{"--version", "a.png"}, "--version takes nothing more"},
        {{"tool", "--to", "jpg", "compress", "a.png"}, "unknown option \u201c--to\u201d"},
    };
    for (const auto& [arguments, problem] : cases) {
        const auto parsed = parseVerb(arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << problem;
        EXPECT_EQ(std::get<std::string>(parsed), problem);
    }
}

TEST(CommandLineVerbs, HelpListsTheOfferedFormatsAndToolsWithTheirTitles) {
    const QString usage = verbUsage();
    // The spaces are part of the check, as they line up the columns, and the line end makes sure
    // nothing follows the title.
    for (const char* line : {"  jpg      JPEG\n", "  mov      MOV\n", "  gzip     TAR.GZ\n",
                             "  muteVideo        Remove Audio: Silence a video\n",
                             "  splitPDF         Split PDF: One PDF per page\n"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(line))) << line;
    // These must not occur anywhere in the help, not even inside a title or description.
    for (const char* absent : {"avif", "svg", "cropImage", "readQRCode", "QuickTime"})
        EXPECT_FALSE(usage.contains(QString::fromUtf8(absent))) << absent;
}

}  // namespace
}  // namespace tamarindle

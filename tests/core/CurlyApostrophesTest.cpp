// What the user reads uses the typographic apostrophe (’): a straight one
// beside it ("isn't" next to "Couldn’t") looks careless. This scans the
// string literals of the program's sources for a straight apostrophe inside
// a word or after a plural's s.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/BuildPaths.h"

namespace {

namespace fs = std::filesystem;

// The cast matters for bytes above 127, such as those of ’ in UTF-8: std::isalpha is undefined for
// a negative char.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The 1-based lines of ordinary string literals (not raw ones, comments or
// character literals) holding a straight apostrophe between two letters, or
// after "s" before a space.
std::vector<int> straightApostrophes(const std::string& text) {
    std::vector<int> lines;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        // Comments are taken before quotes, so an apostrophe or a quote inside one opens no
        // literal. The loop stops on the newline and the outer ++i steps over it, so it has to be
        // counted here.
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            ++line;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            for (; i < stop; ++i) line += text[i] == '\n';
            // The outer loop adds one again, so this leaves the next turn on the first character
            // after the comment.
            --i;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            // The closing mark repeats the literal's own delimiter: R"x(it's)x" has the delimiter
            // x and ends at )x", so a plain quote inside the literal does not end it.
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            for (; i < stop; ++i) line += text[i] == '\n';
            --i;
        } else if (c == '\'') {
            // A character literal ('x', '\n'); a digit separator is skipped.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))) continue;
            std::size_t j = i + 1;
            // For '\'' this moves j to the escaped quote; the loop below then stops at once,
            // because the next character is the closing quote, and i lands on that.
            if (j < text.size() && text[j] == '\\') ++j;
            while (j + 1 < text.size() && text[j + 1] != '\'' && text[j + 1] != '\n') ++j;
            i = j + 1;
        } else if (c == '"') {
            bool found = false;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"' && text[j] != '\n'; ++j) {
                // The escaped character is skipped along with its backslash, so \" does not end
                // the literal.
                if (text[j] == '\\') {
                    ++j;
                    continue;
                }
                // An apostrophe right after the opening quote has no character of the text before
                // it. Leaving it out also keeps text[j - 2] below within the literal or on its
                // opening quote.
                if (text[j] != '\'' || j == i + 1) continue;
                const char before = text[j - 1];
                const char after = j + 1 < text.size() ? text[j + 1] : '\0';
                if ((isLetter(before) && isLetter(after)) || (before == 's' && after == ' ' && isLetter(text[j - 2])))
                    found = true;
            }
            // A literal adds its line once, however many apostrophes it holds; two literals on one
            // line add it twice.
            if (found) lines.push_back(line);
            i = j;
        }
    }
    return lines;
}

TEST(CurlyApostrophes, FindsStraightOnesInStringsOnly) {
    // The cases without lines cover the typographic sign, both kinds of comment, character and raw
    // literals, a digit separator, and quotes round a placeholder, where no letter stands beside
    // the apostrophe.
    const struct {
        const char* code;
        std::vector<int> lines;
    } cases[] = {
        {"tr(\"The file couldn't be read.\");", {1}},
        {"f();\nauto s = \"The clips' subtitles\";", {2}},
        {"tr(\"The file couldn’t be read.\");", {}},
        {"// isn't\n/* can't */ char c = '\\'';", {}},
        {"auto r = R\"(it's)\"; int n = 1'000;", {}},
        {"auto q = \"'%1' \" + name;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(straightApostrophes(c.code), c.lines) << c.code;
}

TEST(CurlyApostrophes, ProgramTextsUseTheTypographicOne) {
    const fs::path root = TAMARINDLE_SOURCE_DIR;
    // The places are gathered into one text, so a single run names every one of them.
    std::string faults;
    std::size_t scanned = 0;
    for (const char* folder : {"core", "platform", "engines", "entry", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            ++scanned;
            for (const int line : straightApostrophes(text.str()))
                faults += fs::relative(entry.path(), root).string() + ":" + std::to_string(line) + "\n";
        }
    }
    // Without this, a wrong root with empty folders would pass for having no faults.
    EXPECT_GT(scanned, 0u) << "no source found under " << root;
    EXPECT_EQ(faults, "") << "use ’ in these texts:\n" << faults;
}

}  // namespace

// errno must be read into a variable before anything else can run: in
// `posixFailure(errno, path.string())` the arguments are evaluated in an
// unspecified order, and the other call may change errno first. This scans
// the sources for a call that takes errno directly beside another call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/BuildPaths.h"

namespace {

namespace fs = std::filesystem;

// The text with comments and string and character literals blanked out, so
// that only code is looked at; line breaks stay where they were.
std::string codeOnly(const std::string& text) {
    // Blanks are written over a copy of the same length, so an offset or a line count taken in the
    // result also holds in the text.
    std::string out = text;
    enum class State { code, lineComment, blockComment, string, character, raw } state = State::code;
    // What closes the current raw string: )x" for one opened by R"x( and )" where there is no
    // delimiter.
    std::string rawEnd;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Read from text, which stays unchanged, so a look back at text[i - 1] sees the real
        // character even where out already holds a blank.
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // uncapturedErrno counts line breaks to get its line numbers, so one inside a comment or
        // literal has to survive too.
        const auto blank = [&] {
            if (out[i] != '\n') out[i] = ' ';
        };
        switch (state) {
            case State::code:
                if (c == '/' && next == '/') {
                    state = State::lineComment;
                    blank();
                } else if (c == '/' && next == '*') {
                    state = State::blockComment;
                    blank();
                } else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
                    // The delimiter is what stands between the quote and the first parenthesis.
                    // With no parenthesis in the rest of the text, the state stays code and the
                    // next pass reads the quote as an ordinary opening one.
                    const std::size_t open = text.find('(', i + 2);
                    if (open == std::string::npos) break;
                    rawEnd = ")" + text.substr(i + 2, open - i - 2) + "\"";
                    state = State::raw;
                } else if (c == '"') {
                    state = State::string;
                } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
                    // A quote right after a hexadecimal digit is passed over, so 1'000 or 0xFF'FF
                    // doesn't open a literal that would swallow the code behind it.
                    state = State::character;  // not a digit separator
                }
                break;
            case State::lineComment:
                if (c == '\n') state = State::code;
                else blank();
                break;
            case State::blockComment:
                if (c == '*' && next == '/') {
                    blank();
                    // Steps over the slash as well, so that it can't open another comment together
                    // with the character after it.
                    out[++i] = ' ';
                    state = State::code;
                } else {
                    blank();
                }
                break;
            case State::string:
            case State::character:
                if (c == '\\') {
                    blank();
                    // The escaped character goes with its backslash, so an escaped quote can't end
                    // the literal. An escaped line break is left to the next pass, which keeps it.
                    if (i + 1 < out.size() && out[i + 1] != '\n') out[++i] = ' ';
                } else if (c == (state == State::string ? '"' : '\'')) {
                    state = State::code;
                } else {
                    blank();
                }
                break;
            case State::raw:
                if (text.compare(i, rawEnd.size(), rawEnd) == 0) {
                    i += rawEnd.size() - 1;
                    state = State::code;
                } else {
                    blank();
                }
                break;
        }
    }
    return out;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The 1-based lines where a call takes errno as an argument while another
// argument of the same call makes a call of its own, or where posixFailure
// is handed errno at all.
std::vector<int> uncapturedErrno(const std::string& text) {
    const std::string code = codeOnly(text);
    std::vector<int> lines;
    for (std::size_t at = code.find("errno"); at != std::string::npos; at = code.find("errno", at + 5)) {
        const std::size_t end = at + 5;
        // Whole words only: errno_t and last_errno are passed over.
        if ((at > 0 && isIdentifierChar(code[at - 1])) || (end < code.size() && isIdentifierChar(code[end]))) continue;
        // errno has to be a whole argument, with nothing but white space between it and a comma or
        // parenthesis on either side. f(errno, x) qualifies; errno == EINTR and errno + 1 don't.
        std::size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        std::size_t after = end;
        while (after < code.size() && std::isspace(static_cast<unsigned char>(code[after]))) ++after;
        if (before == 0 || after == code.size() || (code[before - 1] != '(' && code[before - 1] != ',') ||
            (code[after] != ',' && code[after] != ')'))
            continue;
        // The argument list around it.
        std::size_t open = at;
        // Walks back to the parenthesis that opens the list, with depth counting the inner pairs
        // still open. In f(g(), errno) the closing one of g() makes it 1, its opening one brings
        // it back to 0, and the next opening one ends the walk.
        for (int depth = 0; open > 0;) {
            const char c = code[--open];
            if (c == ')') ++depth;
            else if (c == '(' && depth-- == 0) break;
        }
        std::size_t close = end;
        // The same walk forwards; it stops at code.size() if the list is not closed.
        for (int depth = 0; close < code.size(); ++close) {
            const char c = code[close];
            if (c == '(') ++depth;
            else if (c == ')' && depth-- == 0) break;
        }
        // Either walk may have run off the text without finding its parenthesis.
        if (code[open] != '(' || close == code.size()) continue;
        std::size_t nameEnd = open;
        while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(code[nameEnd - 1]))) --nameEnd;
        // Takes the last part of a qualified name: std::system_error gives system_error.
        std::size_t nameStart = nameEnd;
        while (nameStart > 0 && isIdentifierChar(code[nameStart - 1])) --nameStart;
        const std::string callee = code.substr(nameStart, nameEnd - nameStart);
        // The argument list without errno itself. An opening parenthesis left in it counts as a
        // call, even one that merely groups.
        const std::string others = code.substr(open + 1, at - open - 1) + code.substr(end, close - end);
        if (callee.empty()) continue;  // a parenthesised expression, not a call
        // posixFailure is reported even beside a plain argument such as name. The line is one more
        // than the number of breaks before errno, so one break gives 2.
        if (callee == "posixFailure" || others.find('(') != std::string::npos)
            lines.push_back(1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n')));
    }
    return lines;
}

// The snippets are string literals, which codeOnly blanks, so the scan of the tests folder below
// doesn't report this table.
TEST(ErrnoCapture, FindsErrnoHandedOnBesideAnotherCall) {
    const struct {
        const char* code;
        std::vector<int> lines;
    } cases[] = {
        {"if (::mkdir(p.c_str(), 0777) != 0) throw posixFailure(errno, p.string());", {1}},
        {"f();\nthrow std::system_error(errno, std::generic_category(), \"x\");", {2}},
        {"throw systemError(errno,\n    \"Could not open \" + path.native());", {1}},
        {"throw posixFailure(errno, name);", {1}},
        {"const int error = errno;\nthrow posixFailure(error, p.string());", {}},
        {"if (errno == EINTR) continue;\nthrowFileError(errno, url_);", {}},
        {"// posixFailure(errno, p.string())\nauto s = \"posixFailure(errno, p.string())\";", {}},
        {"const int e = (errno);", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(uncapturedErrno(c.code), c.lines) << c.code;
}

// Faults are gathered over all folders and compared once at the end, so that a single run names
// every place as path:line.
TEST(ErrnoCapture, SourcesCaptureErrnoBeforeAnyOtherCall) {
    const fs::path root = TAMARINDLE_SOURCE_DIR;
    std::string faults;
    std::size_t scanned = 0;
    for (const char* folder : {"core", "platform", "engines", "entry", "app", "bench", "fuzz", "tests"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            // This passes over a directory as an entry; the iterator still descends into it.
            if (!entry.is_regular_file() ||
                (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".hpp"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            ++scanned;
            for (const int line : uncapturedErrno(text.str()))
                faults += fs::relative(entry.path(), root).string() + ":" + std::to_string(line) + "\n";
        }
    }
    // With a wrong root each folder would be skipped and the list of faults would be empty, so the
    // count keeps the test from passing without having read anything.
    EXPECT_GT(scanned, 0u) << "no source found under " << root;
    EXPECT_EQ(faults, "") << "capture errno in a variable before the call:\n" << faults;
}

}  // namespace

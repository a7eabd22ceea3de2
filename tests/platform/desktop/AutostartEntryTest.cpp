/*
 * Drives an autostart entry through its life on disk: enabling writes a desktop file under the
 * given config folder, the status is read back from that file and from where the program lies, and
 * disabling removes it. Two small readers undo the file's escaping independently of the code under
 * test, so a path counts as right only if it survives the round trip. Each test builds its own
 * application folder, since without one the entry reports that it was not found.
 */
#include "platform/desktop/AutostartEntry.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/ApplicationFolder.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Status = LoginItem::Status;

using test::makeApplicationFolder;

// The value of a key of the [Desktop Entry] group, as written.
std::string entryValue(const std::string& text, const std::string& key) {
    // The newline in front ties the key to the start of a line, so "Name" does not match inside
    // "GenericName=". A key on the very first line is not found, which is fine as the group header
    // stands there.
    const auto start = text.find("\n" + key + "=");
    if (start == std::string::npos) return {};
    // The 2 counts the newline and the equals sign: for "\nName=T" found at 0, the value starts at
    // 0 + 4 + 2 = 6.
    const auto valueStart = start + key.size() + 2;
    // Without a closing newline, find returns npos and the count stays huge, so substr takes the
    // rest of the text.
    return text.substr(valueStart, text.find('\n', valueStart) - valueStart);
}

// The Exec value back to its arguments, as the desktop entry specification
// reads it: the string escapes first, then the quoting, then "%%".
std::vector<std::string> execArguments(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        // Any other escaped character stands for itself, which turns a doubled backslash into one.
        // This pass must come first: a dollar written as \\$ becomes \$ here, and only the quoting
        // pass below makes it $.
        unescaped.push_back(next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    }
    std::vector<std::string> arguments;
    std::string current;
    // inArgument is kept apart from current being empty, so that "" still counts as an argument
    // while a run of spaces adds none.
    bool quoted = false, inArgument = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < unescaped.size() && std::string("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
                // Within quotes a backslash escapes only these four characters; before any other
                // it is an ordinary character. A literal backslash in the path is thus four in the
                // file, two after the first pass and one here.
                current.push_back(unescaped[++i]);
            } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
                current.push_back(unescaped[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ') {
            // The exchange hands over the finished argument and leaves current empty for the next
            // one.
            if (inArgument) arguments.push_back(std::exchange(current, {}));
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"') quoted = true;
            else current.push_back(c);
        }
    }
    // The last argument has no space after it to end it, so it is added here.
    if (inArgument) arguments.push_back(current);
    return arguments;
}

TEST(AutostartEntry, EntryForAnAwkwardPathIsValidAndRunsThatPath) {
    // Without the validator the check below would fail for the wrong reason, so the test stops
    // here.
    ASSERT_TRUE(test::haveProgram("desktop-file-validate"));
    test::TempDir folder;
    const auto program =
        makeApplicationFolder(folder / "Apps" / "Odd \"one\" $HOME 100% `cmd` back\\slash\ttab" / "Tamarindle");
    AutostartEntry entry(program, folder / "config", "Tamarindle");
    EXPECT_EQ(entry.status(), Status::notRegistered);
    entry.enable();
    EXPECT_EQ(entry.status(), Status::enabled);
    ASSERT_EQ(entry.file(), folder / "config" / "autostart" / "com.tamarindle.Tamarindle.desktop");
    const std::string text = test::readFile(entry.file());
    // The single quotes suffice for the shell because the awkward characters are in the program's
    // path, not in the entry's.
    EXPECT_EQ(test::runShell("desktop-file-validate '" + entry.file().string() + "'"), 0) << text;
    // The program is told that the session started it, not a person.
    EXPECT_EQ(execArguments(entryValue(text, "Exec")), (std::vector<std::string>{program.string(), "--autostart"}))
        << text;
    EXPECT_EQ(entryValue(text, "Name"), "Tamarindle");

    entry.disable();
    EXPECT_FALSE(fs::exists(entry.file()));
    EXPECT_EQ(entry.status(), Status::notRegistered);
    // Disabling again, with no file left, must not throw.
    entry.disable();
}

TEST(AutostartEntry, StatusFollowsTheFileAndWhereTheProgramIs) {
    test::TempDir folder;
    const auto program = makeApplicationFolder(folder / "Tamarindle");
    AutostartEntry entry(program, folder / "config", "Tamarindle");
    struct Case {
        const char* contents;
        Status status;
    };
    // Only Hidden=true within the [Desktop Entry] group turns the entry off, with spaces around
    // the equals sign and a carriage return at the line's end allowed. A longer key that ends in
    // Hidden, or the same key in another group, does not count, and even an empty file is an
    // enabled entry.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nHidden=true\n", Status::notRegistered},
        {"[Desktop Entry]\nHidden = true\r\n", Status::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", Status::enabled},
        {"[Desktop Entry]\nX-Hidden=true\n[Other]\nHidden=true\n", Status::enabled},
        {"", Status::enabled},
    };
    for (const auto& c : cases) {
        folder.write("config/autostart/com.tamarindle.Tamarindle.desktop", c.contents);
        EXPECT_EQ(entry.status(), c.status) << c.contents;
    }

    // Not in an application folder, or not under a UTF-8 path: never
    // registered, even with an entry present.
    fs::remove(folder / "Tamarindle" / "Contents" / "Info.json");
    // The last case left an empty entry file, which alone would read as enabled, so this shows
    // that the program's place decides first.
    EXPECT_EQ(entry.status(), Status::notFound);
    EXPECT_THROW(entry.enable(), std::runtime_error);
    // The byte E9 is an accented letter in Latin-1, but in UTF-8 it opens a sequence that nothing
    // here completes.
    const auto latin1 = makeApplicationFolder(folder / "Caf\xe9");
    AutostartEntry nonUtf8(latin1, folder / "config", "Tamarindle");
    EXPECT_EQ(nonUtf8.status(), Status::notFound);
    EXPECT_EQ(AutostartEntry(folder / "tamarindle", folder / "config", "T").status(), Status::notFound);
}

// An entry an earlier version wrote gets the option that tells the start at
// login apart, and keeps what a person added; other entries stay as they are.
TEST(AutostartEntry, AnEarlierEntryGetsTheLoginOption) {
    test::TempDir folder;
    const auto program = makeApplicationFolder(folder / "Tamarindle");
    AutostartEntry entry(program, folder / "config", "Tamarindle");
    const std::string file = "config/autostart/com.tamarindle.Tamarindle.desktop";
    const std::string exec = "Exec=\"" + program.string() + "\"";
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    // The option is added only to a line that runs exactly this program with no arguments. A line
    // that has it already must not get it twice, and the lines around it stay in place.
    const Case cases[] = {
        {"written before", "[Desktop Entry]\nType=Application\n" + exec + "\nX-GNOME-Autostart-Delay=5\n",
         "[Desktop Entry]\nType=Application\n" + exec + " --autostart\nX-GNOME-Autostart-Delay=5\n"},
        {"written now", "[Desktop Entry]\n" + exec + " --autostart\n", "[Desktop Entry]\n" + exec + " --autostart\n"},
        {"a person's own command", "[Desktop Entry]\nExec=sh -c 'sleep 9; tamarindle'\n",
         "[Desktop Entry]\nExec=sh -c 'sleep 9; tamarindle'\n"},
        {"another group", "[Desktop Action new]\n" + exec + "\n", "[Desktop Action new]\n" + exec + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(file, c.contents);
        entry.addLoginOption();
        EXPECT_EQ(test::readFile(folder / file), c.expected);
    }
    fs::remove(folder / file);
    // With no entry there is nothing to amend, and creating one would turn autostart on unasked.
    entry.addLoginOption();
    EXPECT_FALSE(fs::exists(folder / file));
}

TEST(AutostartEntry, EnablingFailsWhereTheAutostartFolderCannotBe) {
    test::TempDir folder;
    const auto program = makeApplicationFolder(folder / "Tamarindle");
    // A plain file where the folder belongs means it can neither be created nor hold an entry, so
    // enabling throws and the status stays unregistered.
    folder.write("config/autostart", "a plain file");
    AutostartEntry entry(program, folder / "config", "Tamarindle");
    EXPECT_THROW(entry.enable(), std::exception);
    EXPECT_EQ(entry.status(), Status::notRegistered);
}

}  // namespace
}  // namespace tamarindle

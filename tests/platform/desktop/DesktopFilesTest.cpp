/*
 * Checks the application entry and the bus service file character by character, above all how each
 * quotes the program's path.
 */
#include "platform/desktop/DesktopFiles.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(DesktopFiles, TheEntryQuotesTheProgramAndTakesFiles) {
    const std::string entry = desktopFiles::applicationEntry({
        .program = "/opt/Tama \"rin\" $dle 100%/bin/tamarindle",
        .name = "Tamarindle",
        .comment = "Convert\nfiles",
        .icon = "com.tamarindle.Tamarindle",
        .mimeTypes = {"image/png", "application/x-compressed-tar"},
    });
    // Exec is escaped twice: quoting puts a backslash before " and $, then the rule for string
    // values doubles that backslash. A plain % becomes %%, so it can't be read as a field code
    // like the %F after it.
    EXPECT_EQ(entry,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tamarindle\n"
              "Comment=Convert\\nfiles\n"
              "Icon=com.tamarindle.Tamarindle\n"
              "Exec=\"/opt/Tama \\\\\"rin\\\\\" \\\\$dle 100%%/bin/tamarindle\" %F\n"
              "Terminal=false\n"
              "Categories=Utility;\n"
              "MimeType=image/png;application/x-compressed-tar;\n");
    // A relative path and one with a byte that is not UTF-8 are both refused.
    for (const char* program : {"bin/tamarindle", "/opt/\xff/bin/tamarindle"}) {
        desktopFiles::Application application;
        application.program = program;
        EXPECT_THROW(desktopFiles::applicationEntry(application), std::invalid_argument) << program;
    }
}

TEST(DesktopFiles, TheBusStartsTheProgramByItsQuotedPath) {
    // An apostrophe can't stand inside single quotes, so the text is closed, \' added, and the
    // quotes opened again.
    EXPECT_EQ(desktopFiles::busService("/opt/Ana's apps/lib/tamarindle/bin/tamarindle"),
              "[D-BUS Service]\n"
              "Name=com.tamarindle.Tamarindle\n"
              "Exec='/opt/Ana'\\''s apps/lib/tamarindle/bin/tamarindle'\n");
}

}  // namespace
}  // namespace tamarindle

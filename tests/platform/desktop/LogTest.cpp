/*
 * Checks how a log format is filled in, once as shown with private arguments hidden and once with
 * them revealed.
 */
#include "platform/desktop/Log.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(Log, RenderHidesPrivateArguments) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* shown;
        const char* revealed;
    };
    // Arguments are inserted as they are and not scanned again, so one that reads "%{private}s"
    // stays literal. A private placeholder without an argument gives empty text, not "<private>".
    const Case cases[] = {
        {"Launched %{public}s", {"0.1.0 (010)"}, "Launched 0.1.0 (010)", "Launched 0.1.0 (010)"},
        {"Could not save history: %{private}s", {"/home/ann: No space"}, "Could not save history: <private>",
         "Could not save history: /home/ann: No space"},
        {"%{public}s and %{private}s", {"a", "b"}, "a and <private>", "a and b"},
        // A missing argument is empty; a stray percent sign stays.
        {"%{public}s, 100%% %{private}s", {"x"}, "x, 100%% ", "x, 100%% "},
        {"%{public}s", {"%{private}s"}, "%{private}s", "%{private}s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Log::render(c.format, c.arguments), c.shown) << c.format;
        EXPECT_EQ(Log::render(c.format, c.arguments, true), c.revealed) << c.format;
    }
}

}  // namespace
}  // namespace tamarindle

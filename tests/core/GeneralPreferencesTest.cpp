/*
 * Checks how stored preferences become usable values and how held modifier keys are matched to a
 * shortcut. fromDictionary takes JSON of any shape and puts the default in place of a value it
 * can't accept, so the defaults in the first test are what the later tables expect for bad input.
 * shortcutMigration looks at the stored values themselves and says which shortcuts should change.
 * The masks accepted there are the ones DragModifiers lists, and its role() compares a held mask
 * with the two shortcuts.
 */
#include "core/GeneralPreferences.h"

#include <limits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using json = Json;

TEST(GeneralPreferencesTest, EmptyOrMissingGivesDefaults) {
    GeneralPreferences defaults;
    EXPECT_EQ(defaults.theme, "Glass");
    EXPECT_TRUE(defaults.feedback);
    EXPECT_EQ(defaults.conversionModifier, 1);
    EXPECT_EQ(defaults.toolsModifier, 5);
    EXPECT_EQ(defaults.imageStrength, "Balanced");
    EXPECT_EQ(defaults.imageLimit, 0);
    EXPECT_EQ(defaults.videoStrength, "Balanced");
    // An empty object, a null and an array all give the same result as no stored values, without
    // an error.
    EXPECT_EQ(GeneralPreferences::fromDictionary(json::object()), defaults);
    EXPECT_EQ(GeneralPreferences::fromDictionary(json()), defaults);
    EXPECT_EQ(GeneralPreferences::fromDictionary(json::array({1, 2})), defaults);
}

// A text in the wrong case isn't corrected but replaced by the default. glass gives Glass because
// that is the default theme; strong shows the difference, as it gives Balanced and not Strong.
TEST(GeneralPreferencesTest, TextsMustMatchExactly) {
    struct Case {
        json stored;
        const char* theme;
        const char* imageStrength;
        const char* videoStrength;
    } cases[] = {
        {{{"wheelTheme", "Metallic"}, {"imageStrength", "Strong"}, {"videoStrength", "Strong"}},
         "Metallic", "Strong", "Strong"},
        {{{"wheelTheme", "glass"}, {"imageStrength", "strong"}, {"videoStrength", "STRONG"}},
         "Glass", "Balanced", "Balanced"},
        {{{"wheelTheme", 1}, {"imageStrength", true}, {"videoStrength", json::array({"Strong"})}},
         "Glass", "Balanced", "Balanced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        auto preferences = GeneralPreferences::fromDictionary(c.stored);
        EXPECT_EQ(preferences.theme, c.theme);
        EXPECT_EQ(preferences.imageStrength, c.imageStrength);
        EXPECT_EQ(preferences.videoStrength, c.videoStrength);
    }
}

// The default is true, so false is the one value that can change it. The number 0 and the text
// "false" are not converted and leave it on.
TEST(GeneralPreferencesTest, FeedbackTakesOnlyABoolean) {
    struct Case {
        json stored;
        bool expected;
    } cases[] = {
        {false, false}, {true, true}, {0, true}, {1, true}, {0.0, true}, {"false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(GeneralPreferences::fromDictionary({{"feedback", c.stored}}).feedback, c.expected);
    }
}

// The type of number doesn't matter as long as the value is equal: 4, 4.0 and 4u all give 4.
// Anything else falls back to that key's own default, 1, 5 or 0. Infinity and NaN are in the table
// because converting them to an integer is undefined in C++.
TEST(GeneralPreferencesTest, IntegersMustEqualAnAllowedValue) {
    struct Case {
        const char* key;
        json stored;
        std::int64_t expected;
    } cases[] = {
        {"conversionModifier", 4, 4},
        {"conversionModifier", 4.0, 4},
        {"conversionModifier", 4u, 4},
        {"conversionModifier", 16, 1},
        {"conversionModifier", 0, 1},
        {"conversionModifier", -4, 1},
        {"conversionModifier", 2.5, 1},
        {"conversionModifier", "4", 1},
        {"conversionModifier", true, 1},
        {"conversionModifier", std::numeric_limits<double>::infinity(), 1},
        {"conversionModifier", std::numeric_limits<double>::quiet_NaN(), 1},
        {"toolsModifier", 15, 15},
        {"toolsModifier", 1, 1},
        {"toolsModifier", false, 5},
        {"imageLimit", 1920, 1920},
        {"imageLimit", 1280.0, 1280},
        {"imageLimit", 2560, 2560},
        {"imageLimit", 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        auto preferences = GeneralPreferences::fromDictionary({{c.key, c.stored}});
        // The last branch takes whatever key is left, here imageLimit, so a further key in the
        // table needs a branch of its own. string_view makes the comparison one of text and not of
        // pointers.
        std::int64_t actual = std::string_view(c.key) == "conversionModifier" ? preferences.conversionModifier
                              : std::string_view(c.key) == "toolsModifier"    ? preferences.toolsModifier
                                                                               : preferences.imageLimit;
        EXPECT_EQ(actual, c.expected);
    }
}

// Loading doesn't settle the clash; role() does, by answering tools when both masks are equal.
TEST(GeneralPreferencesTest, BothShortcutsMayHoldTheSameMask) {
    auto preferences = GeneralPreferences::fromDictionary({{"conversionModifier", 6}, {"toolsModifier", 6}});
    EXPECT_EQ(preferences.conversionModifier, 6);
    EXPECT_EQ(preferences.toolsModifier, 6);
}

// The former defaults are 2 and 6, the new ones 1 and 5. An empty member of the result means that
// shortcut is left alone. With 2 and 9 stored, conversion can go to 1; with 2 and 1 it would end
// up equal to tools, so nothing changes. In the same way 5 and 6 stay, since tools would become 5.
TEST(GeneralPreferencesTest, OnlyShortcutsStillAtTheFormerDefaultsAreMigrated) {
    using Migration = GeneralPreferences::ShortcutMigration;
    struct Case {
        const char* stored;
        Migration expected;
    } cases[] = {
        {R"({"conversionModifier": 2, "toolsModifier": 6})", {1, 5}},
        {R"({"conversionModifier": 2.0})", {1, std::nullopt}},
        {R"({"toolsModifier": 6})", {std::nullopt, 5}},
        // The user's own choices stay, and so does whatever is not a mask.
        {R"({"conversionModifier": 4, "toolsModifier": 12})", {}},
        {R"({"conversionModifier": 6, "toolsModifier": 2})", {}},
        {R"({"conversionModifier": "2", "toolsModifier": true})", {}},
        {R"({})", {}},
        // One at its former default, the other the user's: migrated only
        // where the two would not end up equal.
        {R"({"conversionModifier": 2, "toolsModifier": 9})", {1, std::nullopt}},
        {R"({"conversionModifier": 2, "toolsModifier": 1})", {}},
        {R"({"conversionModifier": 5, "toolsModifier": 6})", {}},
        {R"({"conversionModifier": 3, "toolsModifier": 6})", {std::nullopt, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(GeneralPreferences::shortcutMigration(json::parse(c.stored)), c.expected);
    }
}

// One to fifteen are the values four bits can take apart from 0, so each combination of at least
// one modifier is allowed.
TEST(DragModifiersTest, AllowedMasksAreOneToFifteen) {
    const auto& masks = DragModifiers::allowedMasks();
    ASSERT_EQ(masks.size(), 15u);
    for (std::size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(masks[i], static_cast<std::int64_t>(i + 1));
    // The same address on a second call means the list is shared, not built anew each time.
    EXPECT_EQ(&masks, &DragModifiers::allowedMasks());
}

// The held mask must equal a shortcut, not just contain it: 14 includes the bits of both 2 and 6
// but matches neither. A mask outside one to fifteen has no role even if it equals a shortcut, as
// -2 shows.
TEST(DragModifiersTest, RoleOfAHeldMask) {
    using Role = DragModifiers::Role;
    struct Case {
        std::int64_t mask, conversion, tools;
        Role expected;
    } cases[] = {
        {2, 2, 6, Role::conversion},
        {6, 2, 6, Role::tools},
        {4, 2, 6, Role::none},
        {0, 2, 6, Role::none},
        {16, 2, 6, Role::none},
        {-2, -2, 6, Role::none},
        {2, 2, 2, Role::tools},
        {14, 2, 6, Role::none},  // extra keys held beyond a shortcut
        {15, 15, 1, Role::conversion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " " << c.conversion << " " << c.tools);
        EXPECT_EQ(DragModifiers::role(c.mask, c.conversion, c.tools), c.expected);
    }
}

}  // namespace
}  // namespace tamarindle

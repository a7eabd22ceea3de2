/*
 * Pins how the collage layout record is filled, stored and turned into a canvas size. Decoding
 * starts from the standard record and takes over each stored field that passes its own check, so
 * one bad value costs that field alone. The dictionary form is the bridge between both directions:
 * decoded records are inspected through it, and a hand-built record must survive the trip out and
 * back. Canvas height is derived from shape and width and is not among the stored keys.
 */
#include "core/CollagePreferences.h"

#include <limits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using json = Json;

TEST(CollagePreferencesTest, StandardRecordAndOfferedChoices) {
    const auto& standard = CollagePreferences::standard();
    EXPECT_EQ(standard.style, "grid");
    EXPECT_EQ(standard.shape, "Square \u00B7 1:1");
    EXPECT_EQ(standard.fit, "cover");
    EXPECT_EQ(standard.background, "white");
    EXPECT_EQ(standard.columns, 2);
    EXPECT_EQ(standard.width, 2048);
    EXPECT_EQ(standard.spacing, 16);
    EXPECT_EQ(standard.padding, 24);
    EXPECT_EQ(standard.corners, 0);
    // The key is a C string, so EXPECT_STREQ compares its characters; EXPECT_EQ would compare the
    // two addresses.
    EXPECT_STREQ(CollagePreferences::defaultsKey, "collage.layout.v1");

    // The middle dot is spelled here as its UTF-8 bytes, which fixes the encoding of the shape
    // names as well as their wording. The space after each \xB7 also ends the hex escape, which
    // would otherwise swallow following hex digits.
    std::vector<std::string> shapes(CollagePreferences::shapes().begin(), CollagePreferences::shapes().end());
    EXPECT_EQ(shapes, (std::vector<std::string>{"Square \xC2\xB7 1:1", "Landscape \xC2\xB7 4:3", "Wide \xC2\xB7 16:9",
                                                "Portrait \xC2\xB7 3:4", "Tall \xC2\xB7 9:16"}));
    std::vector<std::int64_t> widths(CollagePreferences::widths().begin(), CollagePreferences::widths().end());
    EXPECT_EQ(widths, (std::vector<std::int64_t>{1024, 2048, 3072, 4096}));
}

TEST(CollagePreferencesTest, DecodingKeepsGoodFieldsAndDefaultsTheRest) {
    const auto& standard = CollagePreferences::standard();
    // An empty object, a null and a value of the wrong container type all yield the full standard
    // record instead of an error.
    EXPECT_EQ(CollagePreferences::fromDictionary(json::object()), standard);
    EXPECT_EQ(CollagePreferences::fromDictionary(json()), standard);
    EXPECT_EQ(CollagePreferences::fromDictionary(json::array()), standard);

    // Numbers are range-checked before they are rounded: spacing 100.2 and -0.4 fall back to 16
    // although they would round to 100 and 0, and width 1023.6 falls back although it would round
    // to 1024. Halves round up, so 16.5 gives 17 and 99.5 gives 100. Out-of-range values are
    // replaced by the default, not clamped: columns 9 gives 2, not 8.
    struct Case {
        const char* key;
        json stored;
        json expected;
    } cases[] = {
        {"style", "featured", "featured"},
        {"style", "Grid", "grid"},
        {"style", 1, "grid"},
        {"shape", "Tall \u00B7 9:16", "Tall \u00B7 9:16"},
        {"shape", "Tall 9:16", "Square \u00B7 1:1"},
        {"shape", "Tall \u2022 9:16", "Square \u00B7 1:1"},
        {"fit", "contain", "contain"},
        {"fit", "Contain", "cover"},
        {"background", "transparent", "transparent"},
        {"background", "red", "white"},
        {"columns", true, 2},
        {"columns", 2.6, 3},
        {"columns", 9, 2},
        {"columns", 0, 2},
        {"columns", 8, 8},
        {"columns", "3", 2},
        {"width", 1500, 2048},
        {"width", 3072.4, 3072},
        {"width", 4096, 4096},
        {"width", 1023.6, 2048},
        {"width", 2560, 2048},
        {"spacing", 16.5, 17.0},
        {"spacing", 0, 0.0},
        {"spacing", 100, 100.0},
        {"spacing", 100.2, 16.0},
        {"spacing", -0.4, 16.0},
        {"spacing", std::numeric_limits<double>::quiet_NaN(), 16.0},
        {"padding", 160, 160.0},
        {"padding", 161, 24.0},
        {"padding", false, 24.0},
        {"corners", 99.5, 100.0},
        {"corners", std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& c : cases) {
        // JSON has no NaN or infinity, so those two rows show up as null in the trace.
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        json stored = {{c.key, c.stored}, {"style", "vertical"}};
        // A style row needs another companion field, because the line above would put the key
        // "style" into the object twice.
        if (std::string_view(c.key) == "style") stored = {{c.key, c.stored}, {"fit", "contain"}};
        auto record = CollagePreferences::fromDictionary(stored);
        json decoded = record.dictionary();
        // JSON numbers compare by value across integer and float, so this does not check the
        // number type; the dictionary test does that.
        EXPECT_EQ(decoded[c.key], c.expected);
        // The other field given beside it is kept on its own.
        if (std::string_view(c.key) == "style") EXPECT_EQ(record.fit, "contain");
        else EXPECT_EQ(record.style, "vertical");
    }
}

TEST(CollagePreferencesTest, DictionaryFormHasNineTypedKeysAndReadsBack) {
    CollagePreferences record;
    record.style = "horizontal";
    record.shape = "Wide \u00B7 16:9";
    record.fit = "contain";
    record.background = "black";
    record.columns = 5;
    record.width = 4096;
    record.spacing = 8;
    record.padding = 0;
    record.corners = 30;
    json form = record.dictionary();
    std::vector<std::string> keys;
    for (const auto& [key, value] : form.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"style", "shape", "fit", "background", "columns", "width", "spacing",
                                              "padding", "corners"}));
    EXPECT_TRUE(form["columns"].is_number_integer());
    EXPECT_TRUE(form["width"].is_number_integer());
    for (const char* key : {"spacing", "padding", "corners"}) EXPECT_TRUE(form[key].is_number_float()) << key;
    for (const char* key : {"style", "shape", "fit", "background"}) EXPECT_TRUE(form[key].is_string()) << key;
    EXPECT_EQ(CollagePreferences::fromDictionary(form), record);
    // Going through text also proves that whole-valued floats such as 8.0 and the non-ASCII shape
    // name survive serialization.
    EXPECT_EQ(CollagePreferences::fromDictionary(json::parse(form.dump())), record);
}

// Heights are rounded to the nearest pixel, not cut off: 3:4 at width 2048 is 2730.67 and gives
// 2731, while at 1024 it is 1365.33 and gives 1365. An unknown shape is treated as a square.
TEST(CollagePreferencesTest, CanvasHeightFollowsTheShape) {
    struct Case {
        const char* shape;
        std::int64_t heights[4];
    } cases[] = {
        {"Square \u00B7 1:1", {1024, 2048, 3072, 4096}},
        {"Landscape \u00B7 4:3", {768, 1536, 2304, 3072}},
        {"Wide \u00B7 16:9", {576, 1152, 1728, 2304}},
        {"Portrait \u00B7 3:4", {1365, 2731, 4096, 5461}},
        {"Tall \u00B7 9:16", {1820, 3641, 5461, 7282}},
        {"anything else", {1024, 2048, 3072, 4096}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            CollagePreferences record;
            record.shape = c.shape;
            // The offered widths are read by position, so their order must match the columns of
            // the heights table.
            record.width = CollagePreferences::widths()[i];
            EXPECT_EQ(record.canvasHeight(), c.heights[i]) << c.shape << " at " << record.width;
        }
    }
}

}  // namespace
}  // namespace tamarindle

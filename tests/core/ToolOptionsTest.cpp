/*
 * Checks the stored form of a tool's settings and how settings compare. Writing is tested against
 * exact text, then a record with changed fields is sent through text and back. Reading is tested
 * by damaging one key at a time in a valid record, which must be refused with a decoding error.
 * The last tests cover numbers that JSON cannot hold and equality, where two values can be written
 * differently and still be the same.
 */
#include "core/ToolOptions.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Keeps the order in which the object yields its keys, so a comparison checks the order as well as
// the names.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

TEST(ToolOptions, NewRecordWritesNineteenKeysInFieldOrder) {
    const ToolOptions options;
    EXPECT_EQ(options.crop, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(options.times, std::vector<double>{0.0});
    // An absent cover gets no key at all, not a null, which is why it does not appear in the text
    // below.
    EXPECT_EQ(options.cover, std::nullopt);
    EXPECT_EQ(options.collageColumns, 2);

    EXPECT_EQ(options.toJson().dump(),
              R"({"strong":false,"imageLimit":0,"start":0.0,"end":0.0,"speed":1.0,"channels":2,)"
              R"("crop":[[0.0,0.0],[1.0,1.0]],"times":[0.0],"canvasWidth":1920,"canvasHeight":1080,)"
              R"("collageLayout":"grid","collageColumns":2,"fit":"cover","spacing":16.0,"padding":24.0,)"
              R"("cornerRadius":12.0,"background":"white","automaticTrim":false,"silenceThreshold":-40.0})");
    // Collage columns are written and the cover is not. The round trip below has it the other way
    // round, so it ends up with nineteen keys as well.
    EXPECT_EQ(options.toJson().size(), 19u);
}

TEST(ToolOptions, JsonRoundTripsEveryField) {
    // The fields get values other than their defaults, so a field that is skipped when writing or
    // reading shows up as a difference after the round trip.
    ToolOptions options;
    options.strong = true;
    options.imageLimit = 4096;
    options.start = 1.25;
    options.end = 73.5;
    options.speed = 0.5;
    options.channels = 1;
    options.crop = Rect{0.125, 0.25, 0.5, 0.625};
    // 3600.04 has no exact binary form, so the written digits must be precise enough to read back
    // the same double.
    options.times = {0.0, 12.5, 3600.04};
    // The space and the percent sign both need escaping in a URL. The percent sign becomes %25, or
    // it would be taken for the start of an escape when read.
    options.cover = FileUrl("/home/ana/Bilder/Cover 100%.png");
    options.canvasWidth = 1080;
    options.canvasHeight = 1920;
    options.collageLayout = "featured";
    options.collageColumns = std::nullopt;
    options.fit = "contain";
    options.spacing = 0;
    options.padding = 8.5;
    options.cornerRadius = 0;
    options.background = "black";
    options.automaticTrim = true;
    options.silenceThreshold = -55.5;

    const Json written = options.toJson();
    EXPECT_EQ(keys(written),
              (std::vector<std::string>{"strong", "imageLimit", "start", "end", "speed", "channels", "crop", "times",
                                        "cover", "canvasWidth", "canvasHeight", "collageLayout", "fit", "spacing",
                                        "padding", "cornerRadius", "background", "automaticTrim",
                                        "silenceThreshold"}));
    EXPECT_EQ(written["cover"], "file:///home/ana/Bilder/Cover%20100%25.png");
    // Goes through text, not just the object in memory, so number formatting and parsing are part
    // of the check.
    EXPECT_EQ(ToolOptions::fromJson(Json::parse(written.dump())), options);

    // Without the key, collage columns stay absent instead of taking the default 2.
    Json withoutColumns = ToolOptions().toJson();
    withoutColumns.erase("collageColumns");
    EXPECT_EQ(ToolOptions::fromJson(withoutColumns).collageColumns, std::nullopt);
    // Integers are fine where numbers are expected; unknown keys are ignored.
    Json plain = ToolOptions().toJson();
    plain["speed"] = 2;
    plain["newer"] = Json::array();
    // The stored integer 2 is read into the floating-point field as 2.0. The reverse is not
    // allowed: a fraction in an integer field is refused below.
    EXPECT_EQ(ToolOptions::fromJson(plain).speed, 2.0);
}

TEST(ToolOptions, JsonReadingIsStrict) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Each entry spoils one key. Close values are not converted: true is not taken as 1 channel,
    // 256.7 is not cut to 256 and "1.0" is not parsed as a speed. Optional keys may be missing,
    // but if present they must have the right type, as the cover and collageColumns cases show.
    const Case cases[] = {
        {"missing automaticTrim", [](Json& j) { j.erase("automaticTrim"); }},
        {"missing crop", [](Json& j) { j.erase("crop"); }},
        {"missing times", [](Json& j) { j.erase("times"); }},
        {"speed as text", [](Json& j) { j["speed"] = "1.0"; }},
        {"strong as number", [](Json& j) { j["strong"] = 0; }},
        {"imageLimit with a fraction", [](Json& j) { j["imageLimit"] = 256.7; }},
        {"channels as boolean", [](Json& j) { j["channels"] = true; }},
        {"start as boolean", [](Json& j) { j["start"] = false; }},
        {"null required value", [](Json& j) { j["end"] = nullptr; }},
        {"crop as flat list", [](Json& j) { j["crop"] = Json::array({0, 0, 1, 1}); }},
        {"crop with three pairs", [](Json& j) { j["crop"] = Json::parse("[[0,0],[1,1],[2,2]]"); }},
        {"crop with a text", [](Json& j) { j["crop"] = Json::parse(R"([[0,"0"],[1,1]])"); }},
        {"crop as object", [](Json& j) { j["crop"] = Json::parse(R"({"x":0,"y":0,"width":1,"height":1})"); }},
        {"times as number", [](Json& j) { j["times"] = 0; }},
        {"times holding text", [](Json& j) { j["times"] = Json::parse(R"([0, "1"])"); }},
        {"cover not a file URL", [](Json& j) { j["cover"] = "https://example.com/cover.png"; }},
        {"cover relative", [](Json& j) { j["cover"] = "cover.png"; }},
        {"cover as number", [](Json& j) { j["cover"] = 1; }},
        {"collageColumns as text", [](Json& j) { j["collageColumns"] = "2"; }},
        {"collageLayout as number", [](Json& j) { j["collageLayout"] = 1; }},
        {"background missing", [](Json& j) { j.erase("background"); }},
        {"silenceThreshold as text", [](Json& j) { j["silenceThreshold"] = "-40"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh valid record for each case, so an error can come from that case's change alone.
        Json stored = ToolOptions().toJson();
        c.change(stored);
        EXPECT_THROW(ToolOptions::fromJson(stored), JsonDecodingError);
    }
    // The top level must be an object; an array is refused with the same error type.
    EXPECT_THROW(ToolOptions::fromJson(Json::array()), JsonDecodingError);
}

TEST(ToolOptions, NonFiniteNumbersCannotBeWritten) {
    ToolOptions options;
    options.end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(options.toJson(), JsonEncodingError);
    // Back to defaults, so the infinity set above cannot cause the second error. That one must
    // come from the NaN inside the list.
    options = ToolOptions();
    options.times.push_back(std::nan(""));
    EXPECT_THROW(options.toJson(), JsonEncodingError);
}

TEST(ToolOptions, EqualityIsFieldByField) {
    EXPECT_EQ(ToolOptions(), ToolOptions());
    ToolOptions twoTimes;
    // The default holds a single zero, so the two records differ in the number of times alone.
    twoTimes.times = {0.0, 0.0};
    EXPECT_NE(twoTimes, ToolOptions());
    ToolOptions withCover;
    withCover.cover = FileUrl("/tmp/cover.png");
    EXPECT_NE(withCover, ToolOptions());
    ToolOptions otherCover = withCover;
    otherCover.cover = FileUrl("/tmp/cover.jpg");
    EXPECT_NE(withCover, otherCover);
    ToolOptions noColumns;
    // Absent columns are not the same as the default 2, even though a new record starts with 2.
    noColumns.collageColumns.reset();
    EXPECT_NE(noColumns, ToolOptions());
    ToolOptions zeroEnd;
    // Negative zero equals zero as a double, so a bitwise comparison of the fields would fail
    // here.
    zeroEnd.end = -0.0;
    EXPECT_EQ(zeroEnd, ToolOptions());

    // Crop rectangles compare by the area they cover.
    ToolOptions flipped;
    // Starting at 1 with an extent of -1 reaches back to 0 on both axes, so this covers the same
    // unit square as the default.
    flipped.crop = Rect{1, 1, -1, -1};
    EXPECT_EQ(flipped, ToolOptions());
    // Here the height is short by 0.001, which shows that the comparison by area has no tolerance
    // of that size.
    flipped.crop = Rect{0, 0, 1, 0.999};
    EXPECT_NE(flipped, ToolOptions());
}

}  // namespace
}  // namespace tamarindle

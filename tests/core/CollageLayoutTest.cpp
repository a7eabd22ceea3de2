/*
 * Checks the collage geometry and the way saved collage preferences turn into tool options and
 * back. The layout tests start from one valid set of options, change a few fields and compare
 * either the resulting rectangles or the exact failure message. A sweep over image counts then
 * holds the general bounds that the worked tables cannot cover. The preference tests apply a
 * record to options, read it back, and feed in values that a record cannot hold.
 */
#include "core/CollageLayout.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/CollagePreferences.h"
#include "core/ConversionFailure.h"

namespace tamarindle {
namespace {

using Frame = Rect;

// Also the answer to bad padding, spacing or corner radius, not just to a bad canvas size or a
// single image.
constexpr const char* kBadCanvas = "Choose a valid collage canvas and at least two images.";
constexpr const char* kBadOptions = "Choose valid collage layout options.";
// For options that are each valid but together leave some frame under 8 pixels.
constexpr const char* kNoRoom = "Spacing leaves no room for the collage images.";

// With padding 24 the area for images is the canvas less 48 each way. Columns, fit and background
// keep the defaults of ToolOptions.
ToolOptions collage(std::int64_t width, std::int64_t height, const std::string& layout = "grid") {
    ToolOptions options;
    options.canvasWidth = width;
    options.canvasHeight = height;
    options.collageLayout = layout;
    options.spacing = 16;
    options.padding = 24;
    options.cornerRadius = 0;
    return options;
}

// The tables give two decimals, so a third such as 314.666… differs from 314.67 by about 0.0033,
// inside the tolerance. The size assertion leaves this helper before a shorter list could be
// indexed past its end; the caller goes on to its next case.
void expectFrames(const std::vector<Frame>& actual, const std::vector<Frame>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_NEAR(actual[i].x, expected[i].x, 0.005);
        EXPECT_NEAR(actual[i].y, expected[i].y, 0.005);
        EXPECT_NEAR(actual[i].width, expected[i].width, 0.005);
        EXPECT_NEAR(actual[i].height, expected[i].height, 0.005);
    }
}

TEST(CollageLayoutTest, Frames) {
    struct Case {
        const char* name;
        std::int64_t count;
        ToolOptions options;
        std::vector<Frame> expected;
    };
    // Three images without a column count get two columns: (2000 - 16) / 2 = 992 a side, the third
    // image starting the second row at 24 + 992 + 16 = 1032.
    ToolOptions unsetColumns = collage(2048, 2048);
    unsetColumns.collageColumns.reset();
    // Four images make two rows of 300. The lone image in the second row keeps its 333.33 width
    // instead of stretching.
    ToolOptions threeColumns = collage(1000, 600);
    threeColumns.collageColumns = 3;
    threeColumns.spacing = 0;
    threeColumns.padding = 0;
    ToolOptions wideColumns = collage(1000, 600);
    wideColumns.collageColumns = 8;  // more columns than images: one row
    // In the featured case 1024 - 48 - 16 = 960 is split 65 to 35, giving 624 and 336. The other
    // three images share the right column: (976 - 2 * 16) / 3 = 314.67 each.
    Case cases[] = {
        {"two images, defaults", 2, collage(2048, 2048), {{24, 24, 992, 2000}, {1032, 24, 992, 2000}}},
        {"three images, columns unset", 3, unsetColumns,
         {{24, 24, 992, 992}, {1032, 24, 992, 992}, {24, 1032, 992, 992}}},
        {"featured", 4, collage(1024, 1024, "featured"),
         {{24, 24, 624, 976}, {664, 24, 336, 314.67}, {664, 354.67, 336, 314.67}, {664, 685.33, 336, 314.67}}},
        {"horizontal", 3, collage(1048, 600, "horizontal"),
         {{24, 24, 322.67, 552}, {362.67, 24, 322.67, 552}, {701.33, 24, 322.67, 552}}},
        {"vertical", 2, collage(600, 1048, "vertical"), {{24, 24, 552, 492}, {24, 532, 552, 492}}},
        {"three columns, no spacing", 4, threeColumns,
         {{0, 0, 333.33, 300}, {333.33, 0, 333.33, 300}, {666.67, 0, 333.33, 300}, {0, 300, 333.33, 300}}},
        {"columns above the count", 2, wideColumns, {{24, 24, 468, 552}, {508, 24, 468, 552}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFrames(CollageLayout::frames(c.count, c.options), c.expected);
    }
}

TEST(CollageLayoutTest, Failures) {
    // NaN compares false with everything, so a plain "below zero" test would let it through;
    // infinity passes such a test too.
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows with two faults fix the order of the checks: too many images comes before a bad canvas,
    // and a bad canvas or count before bad options.
    struct Case {
        const char* name;
        std::int64_t count;
        std::function<void(ToolOptions&)> change;
        const char* message;
    } cases[] = {
        {"one image", 1, [](ToolOptions&) {}, kBadCanvas},
        {"101 images", 101, [](ToolOptions&) {}, "A collage holds at most 100 images. Choose fewer images."},
        {"101 images on a bad canvas", 101, [](ToolOptions& o) { o.canvasWidth = 63; },
         "A collage holds at most 100 images. Choose fewer images."},
        {"canvas of 63 pixels", 2, [](ToolOptions& o) { o.canvasWidth = 63; }, kBadCanvas},
        {"canvas above 8192", 2, [](ToolOptions& o) { o.canvasHeight = 8193; }, kBadCanvas},
        {"padding of half the width", 2, [](ToolOptions& o) { o.padding = 1024; }, kBadCanvas},
        {"negative padding", 2, [](ToolOptions& o) { o.padding = -1; }, kBadCanvas},
        {"negative spacing", 2, [](ToolOptions& o) { o.spacing = -1; }, kBadCanvas},
        {"infinite spacing", 2, [](ToolOptions& o) { o.spacing = inf; }, kBadCanvas},
        {"padding not a number", 2, [](ToolOptions& o) { o.padding = nan; }, kBadCanvas},
        {"negative corner radius", 2, [](ToolOptions& o) { o.cornerRadius = -1; }, kBadCanvas},
        {"corner radius not a number", 2, [](ToolOptions& o) { o.cornerRadius = nan; }, kBadCanvas},
        {"canvas checked before options", 1, [](ToolOptions& o) { o.fit = "stretch"; }, kBadCanvas},
        {"unknown layout", 2, [](ToolOptions& o) { o.collageLayout = "Grid"; }, kBadOptions},
        {"unknown fit", 2, [](ToolOptions& o) { o.fit = "fill"; }, kBadOptions},
        {"unknown background", 2, [](ToolOptions& o) { o.background = "red"; }, kBadOptions},
        {"no columns", 2, [](ToolOptions& o) { o.collageColumns = 0; }, kBadOptions},
        {"nine columns, horizontal", 2,
         [](ToolOptions& o) {
             // The column range holds even where images stand in one row. Eight is accepted in the
             // frames test above, nine is not.
             o.collageLayout = "horizontal";
             o.collageColumns = 9;
         },
         kBadOptions},
        {"100 images in a row", 100, [](ToolOptions& o) { o.collageLayout = "horizontal"; }, kNoRoom},
        {"featured on a narrow canvas", 3,
         [](ToolOptions& o) {
             // The width left is 64 - 2 * 8 - 28 = 20, and 35% of it is 7, one pixel short of the
             // minimum.
             o.collageLayout = "featured";
             o.canvasWidth = 64;
             o.padding = 8;
             o.spacing = 28;
         },
         kNoRoom},
        {"featured, too many stacked", 100,
         [](ToolOptions& o) {
             // Ninety-nine images stack beside the large one; their 98 gaps take 1568 pixels where
             // only 976 are available.
             o.collageLayout = "featured";
             o.canvasHeight = 1024;
         },
         kNoRoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no change carries over to the next.
        ToolOptions options = collage(2048, 2048);
        c.change(options);
        try {
            CollageLayout::frames(c.count, options);
            ADD_FAILURE() << "no failure";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.kind(), ConversionFailure::Kind::invalid);
            EXPECT_EQ(failure.errorDescription(), c.message);
        }
    }
}

// The tightest row is 100 images side by side: (8144 - 99 * 16) / 100 = 65.6 pixels each.
TEST(CollageLayoutTest, EveryFrameIsAtLeastEightPixels) {
    for (const char* layout : {"grid", "horizontal", "vertical", "featured"}) {
        for (std::int64_t count = 2; count <= 100; ++count) {
            ToolOptions options = collage(8192, 8192, layout);
            options.collageColumns = 8;
            std::vector<Frame> frames;
            try {
                frames = CollageLayout::frames(count, options);
            } catch (const ConversionFailure& failure) {
                // A refusal is accepted only for lack of room; another message fails the test.
                EXPECT_EQ(failure.errorDescription(), kNoRoom) << layout << " " << count;
                continue;
            }
            ASSERT_EQ(frames.size(), static_cast<std::size_t>(count));
            for (const auto& frame : frames) {
                EXPECT_GE(frame.width, 8);
                EXPECT_GE(frame.height, 8);
                // Frames must end before the padding, at 8168; the small allowance absorbs
                // floating-point error from adding position and size.
                EXPECT_LE(frame.x + frame.width, 8192 - 24 + 1e-9);
                EXPECT_LE(frame.y + frame.height, 8192 - 24 + 1e-9);
            }
        }
    }
}

TEST(CollagePreferencesOptionsTest, ApplyAndReadBack) {
    CollagePreferences record;
    record.style = "featured";
    record.shape = "Tall \u00B7 9:16";
    record.fit = "contain";
    record.background = "transparent";
    record.columns = 3;
    record.width = 4096;
    record.spacing = 10;
    record.padding = 0;
    record.corners = 24;
    ToolOptions options;
    // Cleared so that the 3 expected below can only come from the record.
    options.collageColumns.reset();
    record.apply(options);
    EXPECT_EQ(options.collageLayout, "featured");
    EXPECT_EQ(options.collageColumns, std::optional<std::int64_t>(3));
    EXPECT_EQ(options.canvasWidth, 4096);
    // 4096 * 16 / 9 = 7281.78, rounded to whole pixels.
    EXPECT_EQ(options.canvasHeight, 7282);
    EXPECT_EQ(options.fit, "contain");
    EXPECT_EQ(options.background, "transparent");
    EXPECT_EQ(options.spacing, 10);
    EXPECT_EQ(options.padding, 0);
    EXPECT_EQ(options.cornerRadius, 24);
    // The shape's label is passed in beside the options, and the rest of the record must survive
    // the round trip.
    EXPECT_EQ(CollagePreferences::fromOptions(options, record.shape), record);

    // Applied over the options of the first record, so a field that apply left alone would show up
    // as a difference.
    CollagePreferences::standard().apply(options);
    EXPECT_EQ(CollagePreferences::fromOptions(options, "Square \u00B7 1:1"), CollagePreferences::standard());
}

TEST(CollagePreferencesOptionsTest, FromOptionsFallsBackFieldByField) {
    ToolOptions options;  // a new record: 1920 wide, corner radius 12
    options.collageColumns.reset();
    auto record = CollagePreferences::fromOptions(options, "Wide \u00B7 16:9");
    // An unset column count reads back as 2.
    EXPECT_EQ(record.columns, 2);
    EXPECT_EQ(record.width, 2048);  // 1920 is not offered
    EXPECT_EQ(record.corners, 12);
    EXPECT_EQ(record.shape, "Wide \u00B7 16:9");

    options.spacing = 16.5;
    options.padding = 500;
    options.collageLayout = "mosaic";
    options.collageColumns = 7;
    record = CollagePreferences::fromOptions(options, "no such shape");
    // A fractional spacing is rounded, 16.5 to 17, while the padding of 500 is replaced by 24.
    // Unknown names fall back as well, yet the valid 7 columns stay: one bad field does not reset
    // the others.
    EXPECT_EQ(record.spacing, 17);
    EXPECT_EQ(record.padding, 24);
    EXPECT_EQ(record.style, "grid");
    EXPECT_EQ(record.columns, 7);
    EXPECT_EQ(record.shape, "Square \u00B7 1:1");
}

}  // namespace
}  // namespace tamarindle

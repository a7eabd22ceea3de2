/*
 * Pins the conversion options: their quality levels, defaults, repair and JSON form. Reading and
 * repairing are separate steps. Reading is strict about types and required keys but accepts any
 * integer that fits, whereas sanitizing then replaces numbers outside the offered choices with the
 * standard ones. A caller that loads stored settings therefore needs both, in that order.
 */
#include "core/ConversionSettings.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

TEST(ConversionQuality, CasesTextsAndValues) {
    struct Row {
        const char* rawValue;
        const char* title;
        double imageQuality;
        int videoQuality;
    };
    // The rows are paired with allCases() by index, so they must stay in the same order as the
    // cases.
    const Row rows[] = {
        {"compact", "Smaller File", 0.65, 45},
        {"balanced", "Balanced", 0.82, 70},
        {"high", "Higher Quality", 0.95, 85},
    };
    const auto& all = ConversionQuality::allCases();
    // Fatal on purpose, because the loop indexes rows by the size of the other list and would run
    // past its end if a case were added.
    ASSERT_EQ(std::size(rows), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].rawValue);
        EXPECT_EQ(all[i].rawValue(), rows[i].rawValue);
        EXPECT_EQ(ConversionQuality::fromRawValue(rows[i].rawValue), all[i]);
        EXPECT_EQ(all[i].title(), rows[i].title);
        EXPECT_EQ(all[i].imageQuality(), rows[i].imageQuality);
        EXPECT_EQ(all[i].videoQuality(), rows[i].videoQuality);
    }
    // Raw values are matched exactly, including case, and an unknown one gives no value instead of
    // a default.
    EXPECT_EQ(ConversionQuality::fromRawValue("medium"), std::nullopt);
    EXPECT_EQ(ConversionQuality::fromRawValue("High"), std::nullopt);
}

TEST(ConversionSettings, DefaultsDifferOnlyInTheQualityOfMov) {
    const ConversionSettings standard = ConversionSettings::standard();
    EXPECT_EQ(standard.quality, ConversionQuality::balanced);
    EXPECT_TRUE(standard.preserveMetadata);
    EXPECT_EQ(standard.audioBitrate, 256);
    EXPECT_EQ(standard.maximumHeight, 0);
    EXPECT_EQ(standard.gifFPS, 15);
    EXPECT_EQ(standard.gifWidth, 960);
    EXPECT_EQ(standard.compression, 6);
    EXPECT_EQ(standard.audioTrack, std::nullopt);

    // Running over every format with whole-record equality means that a new format is checked too,
    // and any further deviation from the standard settings has to be added here.
    for (const auto format : FileFormat::allCases()) {
        SCOPED_TRACE(format.rawValue());
        ConversionSettings expected = standard;
        if (format == FileFormat::mov) expected.quality = ConversionQuality::high;
        EXPECT_EQ(ConversionSettings::defaults(format), expected);
    }
}

// A number outside its set goes back to the standard value, not to the nearest allowed one: height
// 1440 becomes 0, not 1080. Quality, metadata and audio track have no such set and stay as given,
// so compact quality survives even for MOV, whose default is high.
TEST(ConversionSettings, SanitizedRepairsOnlyTheFieldsWithAllowedSets) {
    ConversionSettings odd;
    odd.quality = ConversionQuality::compact;
    odd.preserveMetadata = false;
    odd.audioBitrate = 300;
    odd.maximumHeight = 1440;
    odd.gifFPS = 12;
    odd.gifWidth = 800;
    odd.compression = 0;
    odd.audioTrack = 3;

    ConversionSettings expected = odd;
    expected.audioBitrate = 256;
    expected.maximumHeight = 0;
    expected.gifFPS = 15;
    expected.gifWidth = 960;
    expected.compression = 6;
    EXPECT_EQ(odd.sanitized(FileFormat::mov), expected);
    // 5 lies between the allowed levels 1 and 6, which shows that membership is checked and not
    // just the range.
    odd.compression = 5;
    EXPECT_EQ(odd.sanitized(FileFormat::mp4).compression, 6);

    // Every allowed value stays.
    ConversionSettings allowed;
    // Each tuple position walks through the choices of one field. All five fields are overwritten
    // in each round, so nothing carries over from the round before.
    for (const auto& [bitrate, height, fps, width, level] :
         {std::tuple{128, 2160, 10, 480, 1}, std::tuple{192, 1080, 24, 640, 9}, std::tuple{320, 720, 30, 1280, 6},
          std::tuple{256, 480, 15, 960, 6}}) {
        allowed.audioBitrate = bitrate;
        allowed.maximumHeight = height;
        allowed.gifFPS = fps;
        allowed.gifWidth = width;
        allowed.compression = level;
        EXPECT_EQ(allowed.sanitized(FileFormat::mp4), allowed);
    }
}

TEST(ConversionSettings, EqualityIncludesAnAbsentAudioTrack) {
    EXPECT_EQ(ConversionSettings::standard(), ConversionSettings::standard());
    ConversionSettings withTrack;
    // Track 0 is a real choice and must differ from no track at all.
    withTrack.audioTrack = 0;
    EXPECT_NE(withTrack, ConversionSettings::standard());
}

TEST(ConversionSettings, JsonRoundTrips) {
    const ConversionSettings standard = ConversionSettings::standard();
    // Comparing the dumped text fixes the key order too, and shows that an absent audio track is
    // left out instead of being written as null.
    EXPECT_EQ(standard.toJson().dump(),
              R"({"quality":"balanced","preserveMetadata":true,"audioBitrate":256,"maximumHeight":0,)"
              R"("gifFPS":15,"gifWidth":960,"compression":6})");
    EXPECT_EQ(ConversionSettings::fromJson(standard.toJson()), standard);

    ConversionSettings changed;
    changed.quality = ConversionQuality::high;
    changed.preserveMetadata = false;
    changed.audioBitrate = 320;
    changed.maximumHeight = 720;
    changed.gifFPS = 30;
    changed.gifWidth = 1280;
    changed.compression = 9;
    changed.audioTrack = 0;
    // Guards against treating track 0 as absent when writing.
    EXPECT_EQ(changed.toJson()["audioTrack"], 0);
    EXPECT_EQ(ConversionSettings::fromJson(Json::parse(changed.toJson().dump())), changed);

    // Values outside the allowed sets are read as stored; repair is the caller's.
    auto stored = standard.toJson();
    stored["gifFPS"] = 12;
    stored["futureKey"] = "ignored";
    EXPECT_EQ(ConversionSettings::fromJson(stored).gifFPS, 12);

    // A whole number written with a fraction or an exponent is still that integer.
    stored = Json::parse(R"({"quality":"high","preserveMetadata":false,"audioBitrate":320.0,"maximumHeight":1.08e3,)"
                         R"("gifFPS":-0.0,"gifWidth":1280,"compression":9,"audioTrack":2.0})");
    // 1.08e3 reads as 1080 and -0.0 as 0. What counts is whether the number is whole, not how it
    // was written.
    const ConversionSettings read = ConversionSettings::fromJson(stored);
    EXPECT_EQ(read.audioBitrate, 320);
    EXPECT_EQ(read.maximumHeight, 1080);
    EXPECT_EQ(read.gifFPS, 0);
    EXPECT_EQ(read.audioTrack, 2);
}

TEST(ConversionSettings, JsonReadingIsStrict) {
    struct Case {
        const char* name;
        const char* key;
        Json value;  // null: the key is removed
    };
    // The float 9223372036854775808.0 is 2^63, one more than the largest signed 64-bit integer.
    // That maximum itself rounds to 2^63 as a double, so a plain "not greater than" comparison in
    // floating point would let this value through.
    const Case cases[] = {
        {"missing gifFPS", "gifFPS", nullptr},
        {"missing quality", "quality", nullptr},
        {"missing preserveMetadata", "preserveMetadata", nullptr},
        {"unknown quality", "quality", "medium"},
        {"quality not text", "quality", 1},
        {"boolean as number", "preserveMetadata", 1},
        {"boolean as text", "preserveMetadata", "true"},
        {"fractional integer", "audioBitrate", 256.7},
        {"integer beyond 64 bits, as a float", "audioBitrate", 9223372036854775808.0},
        {"integer as boolean", "maximumHeight", true},
        {"integer as text", "gifWidth", "960"},
        {"integer beyond 64 bits", "compression", Json::parse("18446744073709551615")},
        {"audio track as text", "audioTrack", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a complete valid object and spoils one key, so the error can only
        // come from that key.
        Json stored = ConversionSettings::standard().toJson();
        if (c.value.is_null())
            stored.erase(c.key);
        else
            stored[c.key] = c.value;
        EXPECT_THROW(ConversionSettings::fromJson(stored), JsonDecodingError);
    }
    // A root that is not an object is an error here, unlike in the collage preferences, which fall
    // back to their defaults.
    EXPECT_THROW(ConversionSettings::fromJson(Json::array()), JsonDecodingError);
    EXPECT_THROW(ConversionSettings::fromJson(Json("balanced")), JsonDecodingError);
    // A stored null audio track means none, as an absent key does.
    Json withNull = ConversionSettings::standard().toJson();
    // This case stands outside the table because a null there means that the key is removed.
    withNull["audioTrack"] = nullptr;
    EXPECT_EQ(ConversionSettings::fromJson(withNull).audioTrack, std::nullopt);
}

}  // namespace
}  // namespace tamarindle

/*
 * Plays short histories of key looks into a HeldChord and checks which keys it counts at the end
 * and whether it reports them as being let go. Times are offsets from a fixed start, so the
 * results do not depend on how fast the test runs.
 */
#include "app/gesture/HeldChord.h"

#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using namespace std::chrono_literals;

constexpr int kCtrl = 1;
constexpr int kShift = 2;
constexpr int kAlt = 4;
// Negative, so it cannot be mistaken for a key mask; 0 already means the button is down with no
// key held.
constexpr int kUp = -1;

// The keys seen at a time in milliseconds with the button down, or the
// button seen up (kUp).
struct Look {
    // Unused when the mask is kUp, since buttonUp() takes no time.
    int at;
    int mask;
};

TEST(HeldChord, KeysLetGoOfAMomentBeforeTheButtonStillCount) {
    struct Case {
        const char* name;
        std::vector<Look> looks;
        int counted;
        bool lettingGo;
    };
    // The moment is measured between looks with the button down. Ctrl is first missing at 100: a
    // last look at 249 is 149 ms on and still counts it, while one at 250 does not. The button
    // coming up at 260 plays no part in either case.
    const Case cases[] = {
        {"held to the end", {{0, kCtrl}, {100, kCtrl}, {116, kUp}}, kCtrl, false},
        {"never held", {{0, 0}, {100, 0}, {116, kUp}}, 0, false},
        {"let go 12 ms before", {{0, kCtrl}, {100, 0}, {112, kUp}}, kCtrl, true},
        {"let go 120 ms before", {{0, kCtrl}, {100, 0}, {160, 0}, {220, 0}, {236, kUp}}, kCtrl, true},
        {"let go 149 ms before", {{0, kCtrl}, {100, 0}, {249, 0}, {260, kUp}}, kCtrl, true},
        {"let go 150 ms before", {{0, kCtrl}, {100, 0}, {250, 0}, {260, kUp}}, 0, false},
        {"let go while moving on", {{0, kCtrl}, {100, 0}, {200, 0}, {300, 0}, {316, kUp}}, 0, false},
        {"the rest of the press after the moment", {{0, kCtrl}, {100, 0}, {300, 0}, {310, kCtrl}}, kCtrl, false},
        {"let go, still down", {{0, kCtrl}, {100, 0}, {120, 0}}, kCtrl, true},
        {"one finger, then the other",
         {{0, kCtrl | kAlt}, {100, kCtrl}, {180, 0}, {240, 0}, {250, kUp}},
         kCtrl | kAlt,
         true},
        {"one finger long before", {{0, kCtrl | kAlt}, {100, kCtrl}, {300, kCtrl}, {316, kUp}}, kCtrl, false},
        {"pressed back: the moment starts again",
         {{0, kCtrl}, {100, 0}, {200, kCtrl}, {300, 0}, {400, 0}, {416, kUp}},
         kCtrl,
         true},
        {"a key pressed counts at once", {{0, kCtrl}, {100, kCtrl | kAlt}}, kCtrl | kAlt, false},
        {"a key swapped counts at once", {{0, kCtrl}, {100, kShift}, {116, kUp}}, kShift, false},
        {"a new press starts from its own keys", {{0, kCtrl}, {100, 0}, {116, kUp}, {500, 0}}, 0, false},
        {"up, then the drop's look", {{0, kCtrl}, {100, 0}, {116, kUp}, {2000, kUp}}, kCtrl, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, since the keys counted depend on all the looks before.
        HeldChord keys;
        const HeldChord::TimePoint start{std::chrono::hours(1)};
        for (const Look& look : c.looks) {
            if (look.mask == kUp)
                keys.buttonUp();
            else
                keys.buttonDown(look.mask, start + std::chrono::milliseconds(look.at));
        }
        EXPECT_EQ(keys.mask(), c.counted);
        EXPECT_EQ(keys.isLettingGo(), c.lettingGo);
    }
}

}  // namespace
}  // namespace tamarindle

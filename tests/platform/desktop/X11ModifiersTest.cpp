/*
 * Checks three pure functions of X11DragEnvironment with made-up numbers, so no display or
 * connection is needed. modifierKeys turns the server's modifier mapping into the two mask bits
 * that carry Alt and Super. modifierMask then takes such a pair with a raw state and gives the
 * program's own mask. isOwnWindow works on ids alone.
 */
#include "platform/desktop/X11DragEnvironment.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using Keys = X11DragEnvironment::ModifierKeys;

// Key symbols: Shift_L, Caps_Lock, Control_L, Alt_L, Meta_L, Num_Lock,
// Super_L, Super_R, Hyper_L, ISO_Level3_Shift.
constexpr std::uint32_t kShiftL = 0xffe1, kCapsLock = 0xffe5, kControlL = 0xffe3, kAltL = 0xffe9, kMetaL = 0xffe7,
                        kNumLock = 0xff7f, kSuperL = 0xffeb, kSuperR = 0xffec, kHyperL = 0xffed, kLevel3 = 0xfe03;

TEST(X11Modifiers, FindsAltAndSuperAmongTheModifiers) {
    // Debian's usual mapping: Mod1 Alt and Meta, Mod2 Num Lock, Mod4 Super
    // and Hyper, Mod5 AltGr.
    const std::array<std::vector<std::uint32_t>, 8> usual = {{{kShiftL}, {kCapsLock}, {kControlL}, {kAltL, kMetaL},
                                                              {kNumLock}, {}, {kSuperL, kSuperR, kHyperL}, {kLevel3}}};
    // The lists stand in the order Shift, Lock, Control, Mod1 to Mod5. Alt at index 3 therefore
    // means Mod1, and Super at index 6 means Mod4.
    EXPECT_EQ(X11DragEnvironment::modifierKeys(usual), (Keys{XCB_MOD_MASK_1, XCB_MOD_MASK_4}));
    // Alt moved to Mod3, Super to Mod5.
    const std::array<std::vector<std::uint32_t>, 8> moved = {
        {{kShiftL}, {kCapsLock}, {kControlL}, {}, {kNumLock}, {kAltL}, {}, {kSuperL}}};
    EXPECT_EQ(X11DragEnvironment::modifierKeys(moved), (Keys{XCB_MOD_MASK_3, XCB_MOD_MASK_5}));
    // With no key symbols to go by, the usual pair is the fallback rather than zero masks, which
    // would match no key.
    EXPECT_EQ(X11DragEnvironment::modifierKeys({}), (Keys{XCB_MOD_MASK_1, XCB_MOD_MASK_4})) << "an empty mapping";
}

TEST(X11Modifiers, IgnoresLockNumLockAndTheRest) {
    const Keys keys{XCB_MOD_MASK_1, XCB_MOD_MASK_4};
    const std::uint16_t numLock = XCB_MOD_MASK_2;
    struct Case {
        std::uint16_t state;
        int mask;
    };
    // The result adds 1 for Control, 2 for Shift, 4 for Alt and 8 for Super. Shift with Alt gives
    // 2 + 4 = 6, whatever Num Lock or a held button adds to the state.
    const Case cases[] = {
        {XCB_MOD_MASK_SHIFT, 2},
        {XCB_MOD_MASK_SHIFT | numLock, 2},
        {XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | numLock, 2},
        {XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | numLock | XCB_KEY_BUT_MASK_BUTTON_1, 6},
        {XCB_MOD_MASK_CONTROL, 1},
        {XCB_MOD_MASK_4, 8},
        {XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, 15},
        {XCB_MOD_MASK_5 | numLock | XCB_MOD_MASK_LOCK, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(X11DragEnvironment::modifierMask(c.state, keys), c.mask) << c.state;
}

TEST(X11Modifiers, KnowsWindowsOfItsOwnConnection) {
    // A connection given ids 0x1200000 to 0x13fffff.
    EXPECT_TRUE(X11DragEnvironment::isOwnWindow(0x1200005, 0x1200000, 0x1fffff));
    EXPECT_TRUE(X11DragEnvironment::isOwnWindow(0x13fffff, 0x1200000, 0x1fffff));
    // Without its low 21 bits this id is 0x1400000, not the base 0x1200000, so it belongs to
    // another connection.
    EXPECT_FALSE(X11DragEnvironment::isOwnWindow(0x1400001, 0x1200000, 0x1fffff));
    EXPECT_FALSE(X11DragEnvironment::isOwnWindow(0x0e00003, 0x1200000, 0x1fffff));
    // Zero matches a base of zero by the bits alone, so "no window" has to be refused separately.
    EXPECT_FALSE(X11DragEnvironment::isOwnWindow(0, 0, 0x1fffff)) << "no window";
}

}  // namespace
}  // namespace tamarindle

#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/desktop/DragEnvironment.h"

class QSocketNotifier;

namespace tamarindle {

// The drag environment of an X11 session, on an xcb connection of its own
// (Qt's connection would not hand over the events read here):
// - a drag begins when a window takes the XdndSelection selection (XFixes
//   tells of every new owner); each such owner raises the change count and
//   wakes the watcher, except a window of this program's own Qt connection
//   (a drag out of one of our windows);
// - one QueryPointer gives the button, the position and the modifiers (Alt
//   and Super found among Mod1–Mod5 from the modifier mapping; Lock, Num
//   Lock and the rest ignored), QueryKeymap the Escape key; both work under
//   the grabs a drag source holds;
// - the files are the selection converted to "text/uri-list" for our own
//   window, waited for at most about 200 ms. Qt drag sources answer only
//   their current drop target, so for them the answer is "refused";
// - the source's program is told by the WM_CLASS of a top-level window of
//   the X client that owns the selection (the owner is often a hidden
//   window of its own), named as its desktop entry names it.
// Under another Qt platform than "xcb", or without XFixes, nothing is
// watched.
class X11DragEnvironment : public QObject, public DragEnvironment {
    Q_OBJECT

public:
    explicit X11DragEnvironment(QObject* parent = nullptr);
    ~X11DragEnvironment() override;

    bool isAvailable() override { return open(); }
    bool watch(std::function<void()> wake) override;
    void unwatch() override;
    std::uint64_t changeCount() override;
    Pointer pointer() override;
    bool escapeDown() override;
    Files files() override;
    QString sourceName() override;

    // The X11 modifier bits (Mod1 8 … Mod5 128) that hold Alt and Super.
    struct ModifierKeys {
        std::uint16_t alt = 0;
        std::uint16_t super = 0;
        friend bool operator==(const ModifierKeys&, const ModifierKeys&) = default;
    };
    // From the key symbols of each of the eight modifiers (Shift, Lock,
    // Control, Mod1 … Mod5) as the modifier mapping lists them. Without an
    // Alt or Super key anywhere, the customary Mod1 and Mod4.
    static ModifierKeys modifierKeys(const std::array<std::vector<std::uint32_t>, 8>& keysyms);
    // An X11 key-and-button state as a mask of Control 1, Shift 2, Alt 4,
    // Super 8.
    static int modifierMask(std::uint16_t state, ModifierKeys keys);
    // Whether a window id belongs to the client that was given the resource
    // id range (base, mask) when it connected.
    static bool isOwnWindow(std::uint32_t window, std::uint32_t resourceBase, std::uint32_t resourceMask);

private:
    bool open();
    void close();
    void readModifierMapping();
    void readEvents();
    void readQueuedEvents();
    void handle(xcb_generic_event_t* event);
    Files readFiles(std::uint32_t property);
    // The WM_CLASS instance and class of a window; none without one.
    std::optional<std::pair<std::string, std::string>> windowClass(std::uint32_t window);

    xcb_connection_t* connection_ = nullptr;
    bool opened_ = false;
    std::uint32_t root_ = 0;
    std::uint32_t window_ = 0;
    std::uint8_t xfixesFirstEvent_ = 0;
    std::uint32_t xdndSelection_ = 0;
    std::uint32_t uriList_ = 0;
    // Each read names its own property, so a late answer to an earlier read
    // is told apart.
    std::array<std::uint32_t, 4> properties_{};
    unsigned reads_ = 0;
    std::uint32_t incr_ = 0;
    std::uint32_t clientList_ = 0;
    std::uint32_t ownBase_ = 0;
    std::uint32_t ownMask_ = 0;
    xcb_key_symbols_t* keySymbols_ = nullptr;
    ModifierKeys modifierKeys_;
    std::vector<std::uint8_t> escapeKeycodes_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> wake_;
    std::uint64_t changeCount_ = 0;
};

}  // namespace tamarindle

/*
 * Asks the X server whether a compositing manager owns the selection of the current screen. Other
 * platforms, and a missing X11 connection, count as composited without a question. Both queries
 * wait for the server's reply, so a call costs up to two round trips.
 */
#include "platform/desktop/Compositing.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include <QGuiApplication>

namespace tamarindle {

bool windowsAreComposited() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return true;
    // The screen DISPLAY names, as Qt's own connection uses.
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // The parser allocates the host name even though only the screen number is wanted.
    if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 asks only for an atom that already exists. If none does, nobody can own the selection,
    // and the answer is no.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    // The reply may be null here, which free() accepts.
    std::free(owner);
    return owned;
}

}  // namespace tamarindle

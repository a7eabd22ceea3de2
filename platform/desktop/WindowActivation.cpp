/*
 * Passes the launch token of the request being served to the window it activates. A Request is
 * current while it lives, and activate() takes the token out of it. On X11 the token goes out in
 * messages to the root window; on Wayland it goes into the environment before Qt is asked to
 * activate. A startup id that was not taken is ended by the Request's destructor.
 */
#include "platform/desktop/WindowActivation.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <QGuiApplication>
#include <QWindow>

namespace tamarindle {

namespace {

// The innermost living Request, or null. Nested ones are chained through outer_, so they must be
// destroyed in the reverse order of their making.
WindowActivation::Request* current = nullptr;

xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    // This waits for the server's answer. The 0 asks for the atom to be created if it does not
    // exist yet.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A value of a startup notification message, quoted where it must be.
std::string messageValue(std::string_view value) {
    // A plain value stays bare; a b becomes "a b", and a"b becomes "a\"b".
    if (value.find_first_of(" \"\\") == std::string_view::npos) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Ends the launcher's startup sequence: the message, with its closing NUL,
// in client messages of 20 bytes to the root window.
void endStartupSequence(xcb_connection_t* c, const std::string& startupId) {
    const std::string message = "remove: ID=" + messageValue(startupId);
    const xcb_window_t root = rootOf(c);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = internAtom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(c, "_NET_STARTUP_INFO");
    // Counts the closing NUL: a message of 45 characters is 46 bytes and goes out as 20, 20 and 6.
    const std::size_t length = message.size() + 1;
    for (std::size_t sent = 0; sent < length; sent += 20) {
        // Cleared each time, so the last part is not followed by bytes of the one before.
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.c_str() + sent, std::min<std::size_t>(20, length - sent));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
        // The first part alone carries the BEGIN type, which marks where a message starts.
        event.type = more;
    }
    xcb_flush(c);
}

// Puts the startup id on the window and asks for its activation at the time
// of the launching event, as the source an application (1).
void activateWithStartupId(xcb_connection_t* c, QWindow& window, const ActivationToken& token) {
    // winId() creates the native window if there is none yet, so the property has something to go
    // on.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_STARTUP_ID"), internAtom(c, "UTF8_STRING"),
                        8, static_cast<std::uint32_t>(token.startupId.size()), token.startupId.data());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = internAtom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = token.startupTime().value_or(XCB_CURRENT_TIME);
    const QWindow* focus = QGuiApplication::focusWindow();
    // Names the program's window that has the focus now, or none if that is the window being
    // activated.
    event.data.data32[2] = focus && focus != &window ? static_cast<std::uint32_t>(focus->winId()) : XCB_NONE;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // activate() has already emptied the Request's token, so its destructor will not end this
    // sequence.
    endStartupSequence(c, token.startupId);
}

}  // namespace

WindowActivation::Request::Request(ActivationToken token) : token_(std::move(token)), outer_(current) {
    current = this;
}

WindowActivation::Request::~Request() {
    current = outer_;
    // Empty when activate() took the token, or when the launch brought no id.
    if (token_.startupId.empty()) return;
    if (xcb_connection_t* c = x11Connection()) endStartupSequence(c, token_.startupId);
}

void WindowActivation::activate(QWindow& window) {
    ActivationToken token;
    // The token serves one activation: a second window activated during the same request finds it
    // empty and takes the plain way.
    if (current) token = std::exchange(current->token_, {});
    xcb_connection_t* x11 = x11Connection();
    if (x11 && !token.startupId.empty()) {
        activateWithStartupId(x11, window, token);
        return;
    }
    // Has to come before requestActivate(), where Qt's Wayland plugin looks for the variable.
    if (!x11 && !token.activationToken.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.activationToken));
    window.requestActivate();
}

}  // namespace tamarindle

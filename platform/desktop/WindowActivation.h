#pragma once

#include "platform/desktop/ActivationToken.h"

class QWindow;

namespace tamarindle {

// Bringing one of the program's windows forward for a request from outside
// (a later start, a launcher, the tray). The window manager is asked to
// activate it; when the request came with a launcher's token, the window
// carries it, so that focus-stealing prevention lets the window through:
// on X11 the startup id goes on the window as _NET_STARTUP_ID, its time
// stamps the _NET_ACTIVE_WINDOW request, and the launcher's startup sequence
// is then ended ("remove"), which stops its busy pointer; on Wayland the
// token is left in XDG_ACTIVATION_TOKEN, where Qt's Wayland plugin takes it
// for the window's next activation. Main thread only.
class WindowActivation {
public:
    // The token of the request being handled, for the windows it brings
    // forward while it lives (one request at a time). A startup sequence that
    // no window took is ended when it goes.
    class Request {
    public:
        explicit Request(ActivationToken token);
        ~Request();
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

    private:
        friend class WindowActivation;
        ActivationToken token_;
        Request* outer_;
    };

    // Asks the window manager to activate the window (shown already), with
    // the token of the request being handled, used once.
    static void activate(QWindow& window);
};

}  // namespace tamarindle

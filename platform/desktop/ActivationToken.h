#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QVariantMap>

namespace tamarindle {

// What a launcher hands the program it starts so that the window the program
// brings up may take the focus: a startup notification id on X11
// (DESKTOP_STARTUP_ID), an activation token on Wayland
// (XDG_ACTIVATION_TOKEN). A later start of the program passes its own on to
// the running one in org.freedesktop.Application's platform data, under
// "desktop-startup-id" and "activation-token".
struct ActivationToken {
    std::string startupId;
    std::string activationToken;

    bool empty() const { return startupId.empty() && activationToken.empty(); }

    // The process's own, from its environment.
    static ActivationToken fromEnvironment();
    // From a request's platform data; values that are not text are ignored.
    static ActivationToken fromPlatformData(const QVariantMap& platformData);
    QVariantMap platformData() const;

    // The X server time of the launching event, which a startup id carries as
    // "_TIME" and a decimal number at its end; none without one.
    std::optional<std::uint32_t> startupTime() const;

    friend bool operator==(const ActivationToken&, const ActivationToken&) = default;
};

}  // namespace tamarindle

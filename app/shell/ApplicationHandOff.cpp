#include "app/shell/ApplicationHandOff.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/ProgramCall.h"
#include "app/shell/SessionBus.h"
#include "platform/desktop/LaunchArguments.h"

namespace tamarindle {

namespace {

constexpr const char* kBusName = "com.tamarindle.Tamarindle";
constexpr const char* kObjectPath = "/com/tamarindle/Tamarindle";
constexpr const char* kInterface = "org.freedesktop.Application";
// As long as the start helper's own call waits: the bus's default.
constexpr std::chrono::milliseconds kReplyLimit{25000};
// How long a program that is quitting is waited for.
constexpr std::chrono::seconds kQuitPatience{60};

// The launcher's tokens from the environment, under the names the program
// reads them by.
int appendPlatformData(sd_bus_message* message) {
    int status = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [key, variable] : {std::pair{"desktop-startup-id", "DESKTOP_STARTUP_ID"},
                                        std::pair{"activation-token", "XDG_ACTIVATION_TOKEN"}}) {
        const char* value = std::getenv(variable);
        if (status < 0 || !value || !*value) continue;
        status = sd_bus_message_append(message, "{sv}", key, "s", value);
    }
    return status < 0 ? status : sd_bus_message_close_container(message);
}

}  // namespace

std::optional<int> handOverOnBus(int argc, char** argv) {
    const LaunchArguments arguments = LaunchArguments::ofProgram(argc, argv);
    if (arguments.unknownOption || (arguments.given && arguments.files.empty())) return std::nullopt;
    std::vector<std::string> uris;
    for (const FileUrl& file : arguments.files) uris.push_back(file.absoluteString());

    auto bus = SessionBus::open();
    if (!bus) return std::nullopt;
    ProgramCall::Request request{kBusName, kObjectPath, kInterface, uris.empty() ? "Activate" : "Open", {}};
    request.arguments = [&uris](sd_bus_message* message) {
        int status = 0;
        if (!uris.empty()) {
            status = sd_bus_message_open_container(message, 'a', "s");
            for (const std::string& uri : uris)
                if (status >= 0) status = sd_bus_message_append_basic(message, 's', uri.c_str());
            if (status >= 0) status = sd_bus_message_close_container(message);
        }
        return status < 0 ? status : appendPlatformData(message);
    };
    ProgramCall call(*bus, std::move(request), kReplyLimit);
    const ProgramCall::End end = call.wait();
    // A program that is quitting is let go first, so that the start that
    // follows becomes the program rather than asking the one on its way out.
    if (end == ProgramCall::End::notServed) waitUntilGone(*bus, call.program(), kQuitPatience);
    if (end != ProgramCall::End::answered || sd_bus_message_is_method_error(call.reply(), nullptr))
        return std::nullopt;
    return 0;
}

}  // namespace tamarindle

#include "app/shell/ApplicationHandOff.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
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
std::vector<std::pair<std::string, std::string>> platformData() {
    std::vector<std::pair<std::string, std::string>> data;
    for (const auto& [key, variable] : {std::pair{"desktop-startup-id", "DESKTOP_STARTUP_ID"},
                                        std::pair{"activation-token", "XDG_ACTIVATION_TOKEN"}}) {
        const char* value = std::getenv(variable);
        if (value && *value) data.emplace_back(key, value);
    }
    return data;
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
    request.arguments = [&uris](BusMessage& message) {
        if (!uris.empty()) message.addStrings(uris);
        message.addStringVariants(platformData());
    };
    ProgramCall call(*bus, std::move(request), kReplyLimit);
    const ProgramCall::End end = call.wait();
    // A program that is quitting is let go first, so that the start that
    // follows becomes the program rather than asking the one on its way out.
    if (end == ProgramCall::End::notServed) waitUntilGone(*bus, call.program(), kQuitPatience);
    if (end != ProgramCall::End::answered || call.reply().isError())
        return std::nullopt;
    return 0;
}

}  // namespace tamarindle

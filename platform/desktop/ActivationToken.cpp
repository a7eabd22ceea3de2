/*
 * Carries a launcher's focus token between the environment, the struct and the D-Bus platform
 * data, and reads the launch time out of an X11 startup id. A missing value is an empty string in
 * the struct and an absent key in the map that platformData() makes.
 */
#include "platform/desktop/ActivationToken.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tamarindle {

namespace {

constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, from which a std::string must not be built.
    return value ? std::string(value) : std::string();
}

std::string textOf(const QVariantMap& data, const char* key) {
    const QVariant value = data.value(QString::fromLatin1(key));
    // The type is checked first because toString() would also convert a number. A missing key
    // gives an invalid QVariant and so an empty string.
    return value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string();
}

}  // namespace

ActivationToken ActivationToken::fromEnvironment() {
    return {.startupId = environmentValue("DESKTOP_STARTUP_ID"),
            .activationToken = environmentValue("XDG_ACTIVATION_TOKEN")};
}

ActivationToken ActivationToken::fromPlatformData(const QVariantMap& platformData) {
    return {.startupId = textOf(platformData, kStartupIdKey),
            .activationToken = textOf(platformData, kActivationTokenKey)};
}

QVariantMap ActivationToken::platformData() const {
    QVariantMap data;
    if (!startupId.empty()) data.insert(QString::fromLatin1(kStartupIdKey), QString::fromStdString(startupId));
    if (!activationToken.empty())
        data.insert(QString::fromLatin1(kActivationTokenKey), QString::fromStdString(activationToken));
    return data;
}

std::optional<std::uint32_t> ActivationToken::startupTime() const {
    const std::string_view id = startupId;
    // The last marker counts, as the text before it may contain the same letters:
    // "a_TIME_b_TIME42" gives 42.
    const auto marker = id.rfind("_TIME");
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view digits = id.substr(marker + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    // Everything after the marker must be a number that fits 32 bits: "_TIME12x",
    // "_TIME4294967296" and a bare "_TIME" all give none.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return time;
}

}  // namespace tamarindle

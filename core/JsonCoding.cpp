/*
 * Takes typed values out of JSON and throws at the first one that does not fit. The readers come
 * in layers: one finds the key, one checks the type, and the combined forms pass the key on as the
 * name used in the error. Optional lookups return a null pointer instead of throwing for an absent
 * key. The last function serves writing and has its own error type.
 */
#include "core/JsonCoding.h"

#include <cmath>
#include <limits>

namespace tamarindle::json {

namespace {

// Never returns, so the callers can read the value right after their check without an else branch.
[[noreturn]] void wrongType(const char* what, const char* expected) {
    throw JsonDecodingError(std::string("The value of \"") + what + "\" is not " + expected + ".");
}

}  // namespace

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) throw JsonDecodingError(std::string("The ") + what + " record is not a JSON object.");
    return value;
}

bool asBoolean(const Json& value, const char* what) {
    if (!value.is_boolean()) wrongType(what, "a boolean");
    return value.get<bool>();
}

std::int64_t asInteger(const Json& value, const char* what) {
    // Must come before the general integer test, which is also true for unsigned numbers;
    // 9223372036854775808 would otherwise turn negative when read as signed.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            wrongType(what, "a 64-bit integer");
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // 2^63 is exact as a double; every whole double below it fits.
        constexpr double limit = 9223372036854775808.0;
        const double number = value.get<double>();
        // The range is tested before the cast, which is undefined for a double that does not fit.
        // Written as a negation, the test also catches NaN. 256.0 passes as 256; 256.7 differs
        // from its whole part and fails.
        if (!(number >= -limit && number < limit) || std::trunc(number) != number)
            wrongType(what, "a 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_number_integer()) wrongType(what, "an integer");
    return value.get<std::int64_t>();
}

double asNumber(const Json& value, const char* what) {
    if (!value.is_number()) wrongType(what, "a number");
    // An integer beyond 2^53 may be rounded here, as a double cannot hold each of them.
    return value.get<double>();
}

std::string asText(const Json& value, const char* what) {
    if (!value.is_string()) wrongType(what, "a text");
    return value.get<std::string>();
}

const Json& required(const Json& object, const char* key) {
    // find() reports no match on a value that is not an object, so such a value fails as a missing
    // key; calling requireObject first gives the clearer error. The returned reference leads into
    // the object and must not outlive it.
    const auto found = object.find(key);
    if (found == object.end()) throw JsonDecodingError(std::string("The key \"") + key + "\" is missing.");
    return *found;
}

bool requiredBoolean(const Json& object, const char* key) { return asBoolean(required(object, key), key); }

std::int64_t requiredInteger(const Json& object, const char* key) { return asInteger(required(object, key), key); }

double requiredNumber(const Json& object, const char* key) { return asNumber(required(object, key), key); }

std::string requiredText(const Json& object, const char* key) { return asText(required(object, key), key); }

const Json* optional(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = optional(object, key);
    if (!value) return std::nullopt;
    return asInteger(*value, key);
}

Json finiteNumber(double value, const char* what) {
    // The JSON library would write NaN or infinity as null without an error, and the number would
    // be lost unnoticed.
    if (!std::isfinite(value))
        throw JsonEncodingError(std::string("The value of \"") + what + "\" is not a finite number.");
    return value;
}

}  // namespace tamarindle::json

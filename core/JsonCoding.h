#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// Strict reading and writing of the engine's JSON records. nlohmann-json
// converts between JSON types on its own (a number read as a boolean, 256.7
// read as 256); these helpers check each value's type first, so that a record
// with a wrong type fails as a whole instead of being quietly repaired.
namespace tamarindle {

// Records are written with their keys in declaration order.
using Json = nlohmann::ordered_json;

// A stored record that cannot be read: a missing required key or a value of
// the wrong type. Its text is technical, for logs and details.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that JSON cannot hold (a non-finite number).
class JsonEncodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

namespace json {

const Json& requireObject(const Json& value, const char* what);

// Values, whatever holds them; `what` names the value in the error.
bool asBoolean(const Json& value, const char* what);
// A JSON integer within the signed 64-bit range. A whole number written with
// a fraction or an exponent (256.0, 2.56e2) counts, as the records' other
// readers take it; a fractional value (256.7) fails.
std::int64_t asInteger(const Json& value, const char* what);
// Any JSON number.
double asNumber(const Json& value, const char* what);
std::string asText(const Json& value, const char* what);

// Required keys of an object: a missing key fails, as does a wrong type.
const Json& required(const Json& object, const char* key);
bool requiredBoolean(const Json& object, const char* key);
std::int64_t requiredInteger(const Json& object, const char* key);
double requiredNumber(const Json& object, const char* key);
std::string requiredText(const Json& object, const char* key);

// Optional keys: a missing key or null gives none, a wrong type fails.
const Json* optional(const Json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const Json& object, const char* key);

// The number as JSON; a NaN or infinity fails with JsonEncodingError.
Json finiteNumber(double value, const char* what);

}  // namespace json
}  // namespace tamarindle

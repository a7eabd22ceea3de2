#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamarindle {

// Writes bus values as the wire lays them out, little-endian, at the end of
// `bytes`, whose start is an 8-byte boundary of the message.
class BusWriter {
public:
    explicit BusWriter(std::string& bytes) : bytes_(bytes) {}

    // Pads with zeros to the next multiple of `alignment`.
    void align(std::size_t alignment);
    void byte(std::uint8_t value);
    void u32(std::uint32_t value);
    // A string or an object path.
    void string(std::string_view value);
    // A signature value (g).
    void signature(std::string_view value);

    // An array: its length is written where beginArray() left room once its
    // elements are; whether it is within the wire's limit.
    struct Array {
        std::size_t lengthAt;
        std::size_t elementsAt;
    };
    Array beginArray(std::size_t elementAlignment);
    bool endArray(Array array);

private:
    void put(std::uint32_t value, std::size_t at);

    std::string& bytes_;
};

}  // namespace tamarindle

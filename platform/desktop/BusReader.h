#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle {

// Reads bus values from the bytes of a received message, in the byte order
// the message was written in. Every message comes from outside: each read
// checks that the bytes it needs are there and well formed (padding zero,
// strings ended and without a NUL inside, booleans 0 or 1, arrays no longer
// than the wire allows and filled exactly by their elements), and a typed
// read reads only the type the signature names next.
class BusReader {
public:
    // The bytes begin at an 8-byte boundary of their message (the message
    // itself or its body): alignment counts from their start. The signature
    // is assumed well formed (busSignature::isValid).
    BusReader(std::string_view bytes, bool bigEndian, std::string_view signature = {});

    // The next value when the signature names this type next; nothing, with
    // nothing read, otherwise.
    std::optional<bool> readBool();
    std::optional<std::string> readString();
    std::optional<std::vector<std::string>> readStrings();
    // An array of structures of `fields` strings each, a(ss…).
    std::optional<std::vector<std::vector<std::string>>> readStringStructures(std::size_t fields);

    // Whether all the values the signature names follow, well formed, with
    // nothing after them; reads them.
    bool readsWhole();

    // The wire's own pieces, for the message's header.
    // Moves to the next multiple of `alignment`, over zero bytes.
    bool align(std::size_t alignment);
    std::optional<std::uint8_t> byte();
    std::optional<std::uint32_t> u32();
    // A string or an object path, without its NUL.
    std::optional<std::string_view> string();
    // A signature value (g), well formed.
    std::optional<std::string_view> signature();
    // Moves over one value of the complete type `type`, checking it;
    // `depth` counts the containers it is in.
    bool skip(std::string_view type, int depth = 0);

    std::size_t offset() const { return at_; }
    std::size_t size() const { return bytes_.size(); }

private:
    template <typename Read>
    auto typed(std::string_view type, Read read) -> decltype(read());
    std::optional<std::uint64_t> fixed(std::size_t size);
    bool skipArray(std::string_view element, int depth);

    std::string_view bytes_;
    bool bigEndian_;
    std::string_view signature_;
    std::size_t at_ = 0;
    // Where the next value's type begins in the signature.
    std::size_t nextType_ = 0;
};

}  // namespace tamarindle

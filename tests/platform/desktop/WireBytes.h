#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle::test {

// Bus wire bytes written by hand, in either byte order: the answers and
// signals a bus sends, which the client itself never writes, and messages
// no one should send.
struct WireBytes {
    bool bigEndian = false;
    std::string bytes;

    WireBytes& pad(std::size_t alignment) {
        bytes.resize((bytes.size() + alignment - 1) / alignment * alignment);
        return *this;
    }
    WireBytes& u8(std::uint8_t value) {
        bytes += static_cast<char>(value);
        return *this;
    }
    WireBytes& u32(std::uint32_t value) {
        pad(4);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (bigEndian ? 24 - 8 * i : 8 * i) & 0xff);
        return *this;
    }
    WireBytes& string(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        bytes.append(value);
        bytes += '\0';
        return *this;
    }
    WireBytes& signature(std::string_view value) {
        u8(static_cast<std::uint8_t>(value.size()));
        bytes.append(value);
        bytes += '\0';
        return *this;
    }
    // An array whose elements `elements` writes, its length counted.
    WireBytes& array(std::size_t alignment, const std::function<void(WireBytes&)>& elements) {
        u32(0);
        const std::size_t lengthAt = bytes.size() - 4;
        pad(alignment);
        const std::size_t first = bytes.size();
        elements(*this);
        WireBytes length{bigEndian, {}};
        length.u32(static_cast<std::uint32_t>(bytes.size() - first));
        bytes.replace(lengthAt, 4, length.bytes);
        return *this;
    }
    WireBytes& raw(std::string_view value) {
        bytes.append(value);
        return *this;
    }
};

// One header field: a string (s, o, g) or a number (u) in a variant.
struct WireField {
    std::uint8_t code;
    char type;
    std::string text;
    std::uint32_t number = 0;
};

// A whole message around `body`, whose signature field is among `fields`
// when it has one.
inline std::string wireMessage(bool bigEndian, std::uint8_t type, std::uint32_t serial,
                               const std::vector<WireField>& fields, std::string_view body) {
    WireBytes header{bigEndian, {}};
    header.raw(bigEndian ? "B" : "l").u8(type).u8(0).u8(1).u32(static_cast<std::uint32_t>(body.size())).u32(serial);
    header.u32(0);
    for (const WireField& field : fields) {
        header.pad(8).u8(field.code).signature(std::string(1, field.type));
        if (field.type == 'u') header.u32(field.number);
        else if (field.type == 'g') header.signature(field.text);
        else header.string(field.text);
    }
    const auto fieldsLength = static_cast<std::uint32_t>(header.bytes.size() - 16);
    WireBytes length{bigEndian, {}};
    length.u32(fieldsLength);
    header.bytes.replace(12, 4, length.bytes);
    header.pad(8).raw(body);
    return header.bytes;
}

// A method's reply from `sender` to the call of serial `to`.
inline std::string wireReply(bool bigEndian, std::uint32_t serial, std::uint32_t to, std::string_view sender,
                             std::string_view signature, std::string_view body) {
    std::vector<WireField> fields{{5, 'u', {}, to}, {7, 's', std::string(sender)}};
    if (!signature.empty()) fields.push_back({8, 'g', std::string(signature)});
    return wireMessage(bigEndian, 2, serial, fields, body);
}

}  // namespace tamarindle::test

/*
 * Turns method calls into wire bytes and received bytes back into messages. For sending, the add
 * methods append each argument to the body and its type to the signature, and encode() puts the
 * header in front. For receiving, lengthOf() tells from the first 16 bytes how many to collect,
 * and decode() takes exactly that many and checks header, fields and body before handing out a
 * message. Body and signature must stay in step, because reader() walks the one along the other.
 */
#include "platform/desktop/BusMessage.h"

#include "platform/desktop/BusSignature.h"
#include "platform/desktop/BusWriter.h"

namespace tamarindle {

namespace {

// The header's fields, by code.
enum class Field : std::uint8_t {
    path = 1,
    interface = 2,
    member = 3,
    errorName = 4,
    replySerial = 5,
    destination = 6,
    sender = 7,
    signature = 8,
    unixFds = 9,
};

// Byte order, type, flags and version take one byte each; body length, serial and the length of
// the fields array take four each.
constexpr std::size_t kFixedHeader = 16;
constexpr std::uint32_t kMaxFieldsLength = 64u << 20;

// Rounds up to a multiple of 8, where the body begins: 77 becomes 84 / 8 * 8 = 80, and 80 stays
// 80.
std::size_t padded(std::size_t length) { return (length + 7) / 8 * 8; }

void writeField(BusWriter& out, Field code, char type, std::string_view value) {
    // An empty value means the field is absent, so a call without arguments carries no signature
    // field.
    if (value.empty()) return;
    out.align(8);
    out.byte(static_cast<std::uint8_t>(code));
    // Each field is a code followed by a variant, so the value's one-letter type goes before the
    // value.
    out.signature(std::string_view(&type, 1));
    if (type == 'g')
        out.signature(value);
    else
        out.string(value);
}

}  // namespace

BusMessage BusMessage::methodCall(std::string destination, std::string path, std::string interface,
                                  std::string member) {
    BusMessage message;
    message.destination_ = std::move(destination);
    message.path_ = std::move(path);
    message.interface_ = std::move(interface);
    message.member_ = std::move(member);
    return message;
}

BusMessage& BusMessage::addString(std::string_view value) {
    BusWriter(body_).string(value);
    signature_ += 's';
    return *this;
}

BusMessage& BusMessage::addStrings(const std::vector<std::string>& values) {
    BusWriter out(body_);
    const auto array = out.beginArray(4);
    for (const std::string& value : values) out.string(value);
    // endArray() stands first so that it runs even when an earlier argument was too large; the
    // flag, once set, stays set until encode() refuses the message.
    oversized_ = !out.endArray(array) || oversized_;
    signature_ += "as";
    return *this;
}

BusMessage& BusMessage::addStringVariants(const std::vector<std::pair<std::string, std::string>>& entries) {
    BusWriter out(body_);
    const auto array = out.beginArray(8);
    for (const auto& [key, value] : entries) {
        // Dictionary entries are aligned to 8 like structures, whatever the previous strings'
        // lengths were.
        out.align(8);
        out.string(key);
        out.signature("s");
        out.string(value);
    }
    oversized_ = !out.endArray(array) || oversized_;
    signature_ += "a{sv}";
    return *this;
}

std::optional<std::string> BusMessage::encode(std::uint32_t serial) const {
    // Checked before the cast below, so the body's length fits its 32-bit field.
    if (oversized_ || body_.size() > kMaxLength) return std::nullopt;
    std::string bytes;
    BusWriter out(bytes);
    out.byte('l');
    out.byte(static_cast<std::uint8_t>(type_));
    out.byte(flags_);
    out.byte(1);
    out.u32(static_cast<std::uint32_t>(body_.size()));
    out.u32(serial);
    const auto fields = out.beginArray(8);
    writeField(out, Field::path, 'o', path_);
    writeField(out, Field::interface, 's', interface_);
    writeField(out, Field::member, 's', member_);
    writeField(out, Field::errorName, 's', errorName_);
    writeField(out, Field::destination, 's', destination_);
    writeField(out, Field::signature, 'g', signature_);
    if (!out.endArray(fields)) return std::nullopt;
    // The body begins at a multiple of 8, and this padding is not counted in the array's length.
    // It also lets body_ be built on its own from offset 0, as its alignment stays right when
    // appended.
    out.align(8);
    if (bytes.size() + body_.size() > kMaxLength) return std::nullopt;
    bytes += body_;
    return bytes;
}

std::optional<std::size_t> BusMessage::lengthOf(std::string_view start) {
    if (start.size() < kFixedHeader) return 0;
    if ((start[0] != 'l' && start[0] != 'B') || start[3] != 1) return std::nullopt;
    BusReader header(start.substr(0, kFixedHeader), start[0] == 'B');
    // Passes over the four single bytes in one step; their value is not used.
    header.u32();
    const auto bodyLength = header.u32();
    header.u32();
    const auto fieldsLength = header.u32();
    if (!bodyLength || !fieldsLength || *fieldsLength > kMaxFieldsLength) return std::nullopt;
    // With 61 bytes of fields and a body of 10, this is padded(77) + 10 = 90.
    const std::size_t length = padded(kFixedHeader + *fieldsLength) + *bodyLength;
    if (length > kMaxLength) return std::nullopt;
    return length;
}

bool BusMessage::readField(BusReader& header, std::uint8_t code, std::string_view type) {
    const auto readString = [&](std::string& into, std::string_view expected) {
        // A known field of the wrong type makes the whole message malformed, unlike an unknown
        // field, which is skipped.
        if (type != expected) return false;
        const auto value = header.string();
        if (!value) return false;
        into = *value;
        return true;
    };
    switch (static_cast<Field>(code)) {
    case Field::path: return readString(path_, "o");
    case Field::interface: return readString(interface_, "s");
    case Field::member: return readString(member_, "s");
    case Field::errorName: return readString(errorName_, "s");
    case Field::destination: return readString(destination_, "s");
    case Field::sender: return readString(sender_, "s");
    case Field::replySerial: {
        const auto value = type == "u" ? header.u32() : std::nullopt;
        if (!value) return false;
        replySerial_ = *value;
        return true;
    }
    case Field::signature: {
        const auto value = type == "g" ? header.signature() : std::nullopt;
        if (!value) return false;
        signature_ = *value;
        return true;
    }
    // No descriptors were agreed on: a message that says it carries some is
    // not one this connection can read.
    case Field::unixFds: {
        const auto value = type == "u" ? header.u32() : std::nullopt;
        return value && *value == 0;
    }
    // Fields of later versions of the wire are passed over.
    default: return header.skip(type, 1);
    }
}

bool BusMessage::hasItsFields() const {
    switch (type_) {
    case Type::methodCall: return !path_.empty() && !member_.empty();
    case Type::methodReturn: return replySerial_ != 0;
    case Type::error: return !errorName_.empty() && replySerial_ != 0;
    case Type::signal: return !path_.empty() && !interface_.empty() && !member_.empty();
    }
    // A type of a later version of the wire, which the reader passes over.
    return true;
}

std::optional<BusMessage> BusMessage::decode(std::string_view bytes) {
    const auto length = lengthOf(bytes);
    // Shorter and longer input both fail: the caller must cut the stream by lengthOf() first. This
    // also proves that the fixed header is there, so the reads below can be dereferenced
    // unchecked.
    if (!length || *length == 0 || *length != bytes.size()) return std::nullopt;
    BusMessage message;
    message.bigEndian_ = bytes[0] == 'B';
    BusReader header(bytes, message.bigEndian_);
    header.byte();
    message.type_ = static_cast<Type>(*header.byte());
    message.flags_ = *header.byte();
    header.byte();
    const std::uint32_t bodyLength = *header.u32();
    message.serial_ = *header.u32();
    const std::size_t fieldsEnd = kFixedHeader + *header.u32();
    if (static_cast<std::uint8_t>(message.type_) == 0 || message.serial_ == 0) return std::nullopt;
    while (header.offset() < fieldsEnd) {
        if (!header.align(8)) return std::nullopt;
        const auto code = header.byte();
        const auto type = header.signature();
        // A variant holds exactly one complete type, so "ss" is refused although it is a valid
        // signature.
        if (!code || !type || type->empty() || busSignature::firstTypeLength(*type) != type->size() ||
            !message.readField(header, *code, *type) || header.offset() > fieldsEnd)
            return std::nullopt;
    }
    // The last field must end just where the array does, and after zero padding exactly the
    // announced body must remain.
    if (header.offset() != fieldsEnd || !header.align(8) || header.offset() != bytes.size() - bodyLength ||
        !message.hasItsFields())
        return std::nullopt;
    message.body_ = bytes.substr(header.offset());
    // Walks the body with a reader of its own, so a later reader() still starts at the first
    // argument.
    if (!message.reader().readsWhole()) return std::nullopt;
    return message;
}

}  // namespace tamarindle

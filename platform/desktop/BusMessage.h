#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/BusReader.h"

namespace tamarindle {

// One message of the bus's wire format: a method call built with its
// arguments and written out little-endian, or a message received, in either
// byte order, checked whole before anything reads it.
class BusMessage {
public:
    enum class Type : std::uint8_t { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
    // The flag of a call that wants no answer.
    static constexpr std::uint8_t kNoReplyExpected = 0x1;
    // A message's whole length on the wire at most.
    static constexpr std::size_t kMaxLength = 128u << 20;

    static BusMessage methodCall(std::string destination, std::string path, std::string interface,
                                 std::string member);

    // The call's arguments, in order.
    BusMessage& addString(std::string_view value);
    BusMessage& addStrings(const std::vector<std::string>& values);
    // A dictionary of strings in variants, a{sv}.
    BusMessage& addStringVariants(const std::vector<std::pair<std::string, std::string>>& entries);
    void setFlags(std::uint8_t flags) { flags_ = flags; }

    // The message's bytes with this serial; none when it is over the wire's
    // limits.
    std::optional<std::string> encode(std::uint32_t serial) const;

    // The whole length of the message whose bytes `start` begins: 0 until
    // its fixed header (16 bytes) is there, none when that header is
    // malformed or names a message over the limit.
    static std::optional<std::size_t> lengthOf(std::string_view start);
    // The message of exactly these bytes, when its header, its fields and
    // its body (along its signature) are all well formed.
    static std::optional<BusMessage> decode(std::string_view bytes);

    Type type() const { return type_; }
    std::uint8_t flags() const { return flags_; }
    std::uint32_t serial() const { return serial_; }
    // The serial of the call it answers; 0 for none.
    std::uint32_t replySerial() const { return replySerial_; }
    const std::string& path() const { return path_; }
    const std::string& interface() const { return interface_; }
    const std::string& member() const { return member_; }
    const std::string& errorName() const { return errorName_; }
    const std::string& destination() const { return destination_; }
    const std::string& sender() const { return sender_; }
    const std::string& signature() const { return signature_; }
    bool isError() const { return type_ == Type::error; }
    // Reads the arguments from the first; valid while the message is.
    BusReader reader() const { return BusReader(body_, bigEndian_, signature_); }

private:
    bool readField(BusReader& header, std::uint8_t code, std::string_view type);
    bool hasItsFields() const;

    Type type_ = Type::methodCall;
    std::uint8_t flags_ = 0;
    std::uint32_t serial_ = 0;
    std::uint32_t replySerial_ = 0;
    std::string path_;
    std::string interface_;
    std::string member_;
    std::string errorName_;
    std::string destination_;
    std::string sender_;
    std::string signature_;
    bool bigEndian_ = false;
    std::string body_;
    // Whether an argument went over the wire's limit for an array.
    bool oversized_ = false;
};

}  // namespace tamarindle

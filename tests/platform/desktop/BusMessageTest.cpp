/*
 * Tests the D-Bus message format in both directions. Written calls are compared with exact bytes
 * and then decoded again, while answers are put together by a separate byte writer, so that a
 * mistake shared by encoder and decoder cannot hide. A decoded message gives out its arguments
 * through a reader that follows the signature from left to right. The last test starts from one
 * valid reply and spoils it in many ways, expecting decoding to refuse each one.
 */
#include "platform/desktop/BusMessage.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/desktop/WireBytes.h"

namespace tamarindle {
namespace {

using test::WireBytes;
using test::wireMessage;
using test::wireReply;
using Strings = std::vector<std::string>;

// A call with a list of strings and a string, byte by byte: each header
// field and the string after the list start on their own boundaries.
TEST(BusMessage, WritesACallAsTheWireLaysItOut) {
    BusMessage call = BusMessage::methodCall(":1.5", "/a", "i.f", "M");
    // The body is 19 bytes: 4 for the list's length, 6 for "x" with its own length and NUL, 2 of
    // padding to a multiple of 4, then 7 for "yz".
    call.addStrings({"x"}).addString("yz");
    // The size at the end is needed because the text holds zero bytes, and without it the string
    // would stop at the first: 16 fixed bytes, 73 of fields, 7 of padding and 19 of body make 115.
    // The literal is split after "\x03" since the "a" that follows would otherwise be read as
    // another hex digit.
    const std::string expected("l\x01\x00\x01"          // little-endian call, no flags, version 1
                               "\x13\x00\x00\x00"        // body: 19 bytes
                               "\x07\x00\x00\x00"        // serial
                               "\x49\x00\x00\x00"        // header fields: 73 bytes
                               "\x01\x01o\x00"           // path
                               "\x02\x00\x00\x00/a\x00"
                               "\x00\x00\x00\x00\x00"
                               "\x02\x01s\x00"           // interface
                               "\x03\x00\x00\x00i.f\x00"
                               "\x00\x00\x00\x00"
                               "\x03\x01s\x00"           // member
                               "\x01\x00\x00\x00M\x00"
                               "\x00\x00\x00\x00\x00\x00"
                               "\x06\x01s\x00"           // destination
                               "\x04\x00\x00\x00:1.5\x00"
                               "\x00\x00\x00"
                               "\x08\x01g\x00"           // signature
                               "\x03"
                               "ass\x00"
                               "\x00\x00\x00\x00\x00\x00\x00"  // to the body's boundary
                               "\x06\x00\x00\x00"        // as: 6 bytes
                               "\x01\x00\x00\x00x\x00"
                               "\x00\x00"
                               "\x02\x00\x00\x00yz\x00",
                               115);
    // The serial is given only on encoding, so one message can be built before its place in the
    // stream is known.
    EXPECT_EQ(call.encode(7), expected);
}

// Calls built with the arguments the verbs send, read back as they were
// written.
TEST(BusMessage, ReadsBackTheCallsItWrites) {
    // add writes the arguments and check reads them back; the signature between them is what the
    // message must have worked out from the calls to add.
    struct Case {
        std::function<void(BusMessage&)> add;
        std::string signature;
        std::function<void(BusReader&)> check;
    };
    // Empty values are here on purpose: an empty string within a list must stay an element, and an
    // empty list must still read as a list rather than as nothing.
    const Case cases[] = {
        {[](BusMessage&) {}, "", [](BusReader& reader) { EXPECT_FALSE(reader.readString()); }},
        {[](BusMessage& call) { call.addStrings({"file:///tmp/a.png", "", "file:///tmp/b%20c.png"}).addString("jpg"); },
         "ass",
         [](BusReader& reader) {
             EXPECT_EQ(reader.readStrings(), (Strings{"file:///tmp/a.png", "", "file:///tmp/b%20c.png"}));
             EXPECT_EQ(reader.readString(), "jpg");
         }},
        {[](BusMessage& call) { call.addString("compress").addStrings({}); }, "sas",
         [](BusReader& reader) {
             EXPECT_EQ(reader.readString(), "compress");
             EXPECT_EQ(reader.readStrings(), Strings{});
         }},
        {[](BusMessage& call) {
             call.addStrings({"file:///a"}).addStringVariants({{"desktop-startup-id", "id"}, {"activation-token", "t"}});
         },
         "asa{sv}",
         [](BusReader& reader) {
             EXPECT_EQ(reader.readStrings(), Strings{"file:///a"});
             // Read by no one here but the program: well formed.
             EXPECT_TRUE(reader.readsWhole());
         }},
        {[](BusMessage& call) { call.addStringVariants({}); }, "a{sv}",
         [](BusReader& reader) { EXPECT_TRUE(reader.readsWhole()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        BusMessage call = BusMessage::methodCall(":1.42", "/com/tamarindle/Tamarindle", "com.tamarindle.Tamarindle.Actions",
                                                 "ConvertFiles");
        c.add(call);
        const auto bytes = call.encode(3);
        ASSERT_TRUE(bytes);
        // The length worked out from the header must cover the whole message, as this is how the
        // end of one is found among bytes that follow each other.
        EXPECT_EQ(BusMessage::lengthOf(*bytes), bytes->size());
        const auto read = BusMessage::decode(*bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type(), BusMessage::Type::methodCall);
        EXPECT_EQ(read->serial(), 3u);
        EXPECT_EQ(read->destination(), ":1.42");
        EXPECT_EQ(read->path(), "/com/tamarindle/Tamarindle");
        EXPECT_EQ(read->interface(), "com.tamarindle.Tamarindle.Actions");
        EXPECT_EQ(read->member(), "ConvertFiles");
        EXPECT_EQ(read->signature(), c.signature);
        BusReader reader = read->reader();
        c.check(reader);
        // Nothing may be left over after the arguments, and asking again after a check that
        // already asked must give the same answer.
        EXPECT_TRUE(reader.readsWhole());
    }
}

// A failed job's error as the program sends it, in either byte order.
std::string failedJob(bool bigEndian) {
    // The order of the writes below must match the signature given with the message: three
    // strings, two lists of strings, then a list of structures of four strings each.
    WireBytes body{bigEndian, {}};
    body.string("Could not convert.").string("Try again.").string("");
    body.array(4, [](WireBytes& values) { values.string("o.jpg"); });
    body.array(4, [](WireBytes&) {});
    // Structures start on multiples of 8, hence the 8 for the array and the padding before each
    // one; strings need only 4.
    body.array(8, [](WireBytes& failures) {
        failures.pad(8).string("file:///a.png").string("Broken.").string("").string("details");
        failures.pad(8).string("").string("Disk full.").string("Free space.").string("");
    });
    // Type 3 is an error with serial 9. Field 4 is its name, 5 the serial of the call it answers,
    // 7 the sender and 8 the body's signature, as the checks in the next test read them.
    return wireMessage(bigEndian, 3, 9,
                       {{4, 's', "com.tamarindle.Tamarindle.Error.Failed"}, {5, 'u', {}, 4}, {7, 's', ":1.5"},
                        {8, 'g', "sssasasa(ssss)"}},
                       body.bytes);
}

TEST(BusMessage, ReadsAnswersInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const auto error = BusMessage::decode(failedJob(bigEndian));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isError());
        EXPECT_EQ(error->errorName(), "com.tamarindle.Tamarindle.Error.Failed");
        EXPECT_EQ(error->replySerial(), 4u);
        EXPECT_EQ(error->sender(), ":1.5");
        BusReader reader = error->reader();
        // A read of another type than the signature's next reads nothing.
        EXPECT_FALSE(reader.readStrings());
        EXPECT_FALSE(reader.readBool());
        EXPECT_EQ(reader.readString(), "Could not convert.");
        EXPECT_EQ(reader.readString(), "Try again.");
        EXPECT_EQ(reader.readString(), "");
        // The three strings are used up and a list comes next, so this reads nothing and must
        // leave the position where it is for the reads that follow.
        EXPECT_FALSE(reader.readString());
        EXPECT_EQ(reader.readStrings(), Strings{"o.jpg"});
        EXPECT_EQ(reader.readStrings(), Strings{});
        // The structures have four strings, so asking for three is a mismatch and must not use up
        // the array.
        EXPECT_FALSE(reader.readStringStructures(3));
        EXPECT_EQ(reader.readStringStructures(4),
                  (std::vector<Strings>{{"file:///a.png", "Broken.", "", "details"},
                                        {"", "Disk full.", "Free space.", ""}}));
        // Past the last argument a read gives nothing.
        EXPECT_FALSE(reader.readStrings());

        WireBytes owned{bigEndian, {}};
        // A boolean takes four bytes on the wire, so it too depends on the byte order.
        owned.u32(1);
        const auto reply = BusMessage::decode(wireReply(bigEndian, 2, 7, "org.freedesktop.DBus", "b", owned.bytes));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->reader().readBool(), true);
    }
}

// A message of a type, or with a header field, of a later version of the
// wire is read, for the reader to pass over.
TEST(BusMessage, ReadsWhatLaterVersionsOfTheWireAdd) {
    const auto later = BusMessage::decode(wireMessage(false, 9, 1, {{7, 's', ":1.5"}}, ""));
    ASSERT_TRUE(later);
    // Types 1 to 4 are the known ones; 9 is kept as a number outside the named values rather than
    // refused.
    EXPECT_EQ(static_cast<int>(later->type()), 9);
    const auto withField =
        BusMessage::decode(wireMessage(false, 2, 1, {{5, 'u', {}, 3}, {42, 's', "later"}, {7, 's', ":1.5"}}, ""));
    ASSERT_TRUE(withField);
    // The sender stands after the unknown field, so it is found only if that field was skipped by
    // its exact size.
    EXPECT_EQ(withField->sender(), ":1.5");
}

// Every message comes from outside: whatever is wrong with one, it is
// refused whole, and a length that cannot be is refused before its bytes
// are waited for.
TEST(BusMessage, RefusesMalformedMessages) {
    // Builds a reply with serial 2 to call 7, taking the byte order from the body so that both
    // always agree.
    const auto reply = [](std::string_view signature, const WireBytes& body) {
        return wireReply(body.bigEndian, 2, 7, ":1.5", signature, body.bytes);
    };
    const auto strings = [](std::initializer_list<std::string_view> values) {
        WireBytes body;
        for (const auto value : values) body.string(value);
        return body;
    };
    const std::string valid = reply("s", strings({"ok"}));
    // The base message must decode, or the cases made from it would be refused for some other
    // reason and prove nothing.
    ASSERT_TRUE(BusMessage::decode(valid));
    // Works on a copy, so each case differs from the valid message in one byte only.
    const auto changed = [&valid](std::size_t at, char byte) {
        std::string bytes = valid;
        bytes[at] = byte;
        return bytes;
    };
    WireBytes variants;
    // Each "v" says that the variant's value is a variant again, so the reader has to go down 100
    // levels before it meets the single byte. A limit on depth must stop it first.
    for (int i = 0; i < 100; ++i) variants.signature("v");
    variants.signature("y").u8(1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // In the fixed header, byte 0 is the byte order, 1 the type, 3 the version, 4 to 7 the body's
    // length and 12 to 15 the length of the fields. Lengths are little-endian, so an 8 in byte 7
    // makes the body's 7 bytes 0x08000007, past the limit of 128 MiB, and a 4 in byte 15 takes the
    // fields past 64 MiB. The array of 0x04000001 bytes is one over that same limit.
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() - 1)},
        {"one byte too many", valid + std::string(1, '\0')},
        {"fixed header only", valid.substr(0, 16)},
        {"unknown byte order", changed(0, 'x')},
        {"type 0", changed(1, '\0')},
        {"version 2", changed(3, '\2')},
        {"serial 0", wireReply(false, 0, 7, ":1.5", "", "")},
        {"body over the limit", changed(7, '\x08')},
        {"fields over the limit", changed(15, '\x04')},
        {"fields run past their length", changed(12, static_cast<char>(valid[12] - 4))},
        {"padding not zero", changed(valid.find(":1.5") + 5, 'x')},
        {"reply without the serial it answers", wireMessage(false, 2, 1, {{7, 's', ":1.5"}}, "")},
        {"error without a name", wireMessage(false, 3, 1, {{5, 'u', {}, 3}}, "")},
        {"signal without a member", wireMessage(false, 4, 1, {{1, 'o', "/"}, {2, 's', "a.b"}}, "")},
        {"field of the wrong type", wireMessage(false, 2, 1, {{5, 's', "3"}}, "")},
        {"descriptors never agreed on", wireMessage(false, 2, 1, {{5, 'u', {}, 3}, {9, 'u', {}, 1}}, "")},
        {"body without a signature", wireReply(false, 2, 7, ":1.5", "", strings({"ok"}).bytes)},
        {"signature longer than the body", reply("ss", strings({"ok"}))},
        {"body longer than the signature", reply("s", strings({"ok", "more"}))},
        {"signature not well formed", reply("a", strings({"ok"}))},
        {"dictionary with a variant key", reply("a{vs}", WireBytes().u32(0).pad(8))},
        {"arrays 33 deep", reply(std::string(33, 'a') + "y", WireBytes().u32(0))},
        {"string running past the end", reply("s", WireBytes().u32(1000).raw("ok"))},
        {"string without its NUL", reply("s", WireBytes().u32(2).raw("okx"))},
        {"string with a NUL inside", reply("s", WireBytes().u32(3).raw(std::string("o\0k\0", 4)))},
        {"boolean 2", reply("b", WireBytes().u32(2))},
        {"array not filled by its elements", reply("as", WireBytes().u32(5).string("ok"))},
        {"array over the limit", reply("ay", WireBytes().u32(0x04000001))},
        {"array element's padding not zero", reply("at", WireBytes().u32(0).raw("\1\0\0\0"))},
        {"variant of two types", reply("v", WireBytes().signature("yy").u8(1).u8(2))},
        {"variants nested 100 deep", reply("v", variants)},
        {"big-endian reply read as little-endian", changed(0, 'B')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(BusMessage::decode(c.bytes));
    }
    // These four are wrong within the first 16 bytes, so the length must be refused as well;
    // otherwise a stream would go on waiting for bytes of a message it can never accept.
    for (const char* what : {"body over the limit", "fields over the limit", "unknown byte order", "version 2"}) {
        SCOPED_TRACE(what);
        // Each name must be spelled as in the table, since the entry found is used without a
        // check.
        const auto found = std::find_if(std::begin(cases), std::end(cases),
                                        [what](const Case& c) { return std::string_view(c.what) == what; });
        EXPECT_FALSE(BusMessage::lengthOf(found->bytes));
    }
}

}  // namespace
}  // namespace tamarindle

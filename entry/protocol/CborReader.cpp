/*
 * Decodes CBOR by moving one cursor, at_, over bytes it does not own, and turns malformed input
 * into a WorkerProtocolError. A read starts with head(), which spends one item of the budget and
 * decodes the initial byte with its argument; the typed readers then check the kind and the range,
 * and take() hands out payload bytes. list() and map() read a header alone, so the caller must go
 * on to read exactly the items it announced, for a map a key and a value in turn. A failure does
 * not rewind the cursor.
 */
#include "entry/protocol/CborReader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tamarindle {

namespace {

constexpr std::uint8_t kUnsigned = 0;
constexpr std::uint8_t kNegative = 1;
constexpr std::uint8_t kBytes = 2;
constexpr std::uint8_t kText = 3;
constexpr std::uint8_t kList = 4;
constexpr std::uint8_t kMap = 5;
constexpr std::uint8_t kSimple = 7;

constexpr std::uint8_t kFalse = 20;
constexpr std::uint8_t kTrue = 21;
constexpr std::uint8_t kNull = 22;
constexpr std::uint8_t kHalf = 25;
constexpr std::uint8_t kFloat = 26;
constexpr std::uint8_t kDouble = 27;

// Widens a 16-bit float by its fields: a sign bit, 5 exponent bits and 10 mantissa bits. 0x3c00
// has exponent 15 and mantissa 0, so 1024 × 2^(15 - 25) = 1; 0xc000 has the sign and exponent 16,
// so -2.
double halfFloat(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1f;
    const double mantissa = bits & 0x3ff;
    double value = 0;
    // Exponent 0 marks zero and the subnormals, which lack the implied leading 1024; exponent 31
    // marks infinity and NaN, which number() refuses later.
    if (exponent == 0)
        value = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    else
        value = std::ldexp(mantissa + 1024, exponent - 25);
    return bits & 0x8000 ? -value : value;
}

}  // namespace

CborReader::CborReader(std::span<const std::uint8_t> bytes, Limits limits) : bytes_(bytes), limits_(limits) {}

void CborReader::fail(std::string_view what, std::string_view problem) {
    throw WorkerProtocolError(std::string(what) + ": " + std::string(problem));
}

std::string_view CborReader::take(std::uint64_t count, std::string_view what) {
    // Compared in 64 bits before the cast, so a huge count cannot shrink into one that fits. The
    // cursor moves only once the bytes are known to be there.
    if (count > remaining()) fail(what, "the message ends early");
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += static_cast<std::size_t>(count);
    return {start, static_cast<std::size_t>(count)};
}

CborReader::Head CborReader::head(std::string_view what) {
    // Counted before the byte is read, so a message of exactly limits_.items items still passes.
    if (++items_ > limits_.items) fail(what, "the message holds too many items");
    const std::string_view initial = take(1, what);
    Head head;
    head.major = static_cast<std::uint8_t>(initial[0]) >> 5;
    head.minor = static_cast<std::uint8_t>(initial[0]) & 0x1f;
    if (head.minor < 24) {
        head.argument = head.minor;
        return head;
    }
    // Lengths left open (31) and the reserved values are never written.
    if (head.minor > 27) fail(what, "an item of a form that is not used");
    // 24 to 27 mean 1, 2, 4 or 8 argument bytes, the highest first: 0x19 0x01 0xf4 is major 0,
    // minor 25, so two bytes follow and the argument is 500.
    const std::size_t size = std::size_t{1} << (head.minor - 24);
    const std::string_view argument = take(size, what);
    for (const char byte : argument) head.argument = head.argument << 8 | static_cast<std::uint8_t>(byte);
    return head;
}

CborReader::Head CborReader::expect(std::uint8_t major, std::string_view what, std::string_view kind) {
    const Head next = head(what);
    if (next.major != major) fail(what, std::string("not ") + std::string(kind));
    return next;
}

std::size_t CborReader::list(std::size_t most, std::string_view what) {
    const Head next = expect(kList, what, "a list");
    // Each item takes a byte at least.
    if (next.argument > most || next.argument > remaining()) fail(what, "too many items");
    return static_cast<std::size_t>(next.argument);
}

std::size_t CborReader::map(std::size_t most, std::string_view what) {
    const Head next = expect(kMap, what, "a map");
    // An entry is a key and a value, so two bytes at least. Halving what remains, rather than
    // doubling the count, cannot overflow.
    if (next.argument > most || next.argument > remaining() / 2) fail(what, "too many entries");
    return static_cast<std::size_t>(next.argument);
}

std::string CborReader::text(std::size_t most, std::string_view what) {
    const Head next = expect(kText, what, "a text");
    if (next.argument > most) fail(what, "too long");
    return std::string(take(next.argument, what));
}

std::string CborReader::bytes(std::size_t most, std::string_view what) {
    const Head next = expect(kBytes, what, "a byte string");
    if (next.argument > most) fail(what, "too long");
    return std::string(take(next.argument, what));
}

std::int64_t CborReader::integer(std::int64_t least, std::int64_t most, std::string_view what) {
    const Head next = head(what);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if ((next.major != kUnsigned && next.major != kNegative)) fail(what, "not an integer");
    // A negative item stores n for the value -1 - n, so 499 stands for -500. With n held to the
    // largest int64, the cast is exact and -1 - n reaches the smallest int64 without overflow.
    if (next.argument > largest) fail(what, "out of range");
    const auto value = next.major == kUnsigned ? static_cast<std::int64_t>(next.argument)
                                               : -1 - static_cast<std::int64_t>(next.argument);
    if (value < least || value > most) fail(what, "out of range");
    return value;
}

double CborReader::number(double least, double most, std::string_view what) {
    const Head next = head(what);
    double value = 0;
    if (next.major == kUnsigned) {
        value = static_cast<double>(next.argument);
    } else if (next.major == kNegative) {
        value = -1 - static_cast<double>(next.argument);
    } else if (next.major == kSimple && next.minor == kHalf) {
        value = halfFloat(static_cast<std::uint16_t>(next.argument));
    } else if (next.major == kSimple && next.minor == kFloat) {
        value = std::bit_cast<float>(static_cast<std::uint32_t>(next.argument));
    } else if (next.major == kSimple && next.minor == kDouble) {
        value = std::bit_cast<double>(next.argument);
    } else {
        fail(what, "not a number");
    }
    // This has to come before the range check: NaN compares false with both bounds and would pass
    // it.
    if (!std::isfinite(value)) fail(what, "not a finite number");
    if (value < least || value > most) fail(what, "out of range");
    return value;
}

bool CborReader::boolean(std::string_view what) {
    const Head next = head(what);
    if (next.major != kSimple || (next.minor != kFalse && next.minor != kTrue)) fail(what, "not true or false");
    return next.minor == kTrue;
}

bool CborReader::null() {
    // Looks at the byte without taking it, so that another value stays for the caller's next read.
    // head() then takes the null and counts it.
    if (atEnd() || bytes_[at_] != (kSimple << 5 | kNull)) return false;
    head("null");
    return true;
}

std::span<const std::uint8_t> CborReader::item() {
    const std::size_t start = at_;
    // What is left to take at each level, the item itself first.
    std::vector<std::uint64_t> left{1};
    // For [1, [2]] the stack goes from 1 to 0,2 at the outer list, to 0,0,1 at the inner one, and
    // is popped level by level once nothing is left. A level with 0 left stays until its last item
    // is done, so the stack's size is the nesting.
    while (!left.empty()) {
        if (left.back() == 0) {
            left.pop_back();
            continue;
        }
        --left.back();
        const Head next = head("item");
        switch (next.major) {
        case kUnsigned:
        case kNegative: break;
        case kBytes:
        case kText: take(next.argument, "item"); break;
        case kList:
        case kMap: {
            if (left.size() > limits_.depth) fail("item", "nested too deeply");
            // Doubling may wrap for a huge map, which is why the plain argument is checked against
            // the remaining bytes as well as the doubled count.
            const std::uint64_t count = next.major == kMap ? next.argument * 2 : next.argument;
            if (next.argument > remaining() || count > remaining()) fail("item", "too many items");
            left.push_back(count);
            break;
        }
        case kSimple:
            // Leaves false, true, null and the three float widths. head() has already taken a
            // float's bytes, so there is no payload to skip.
            if (next.minor < kFalse || next.minor > kDouble || (next.minor > kNull && next.minor < kHalf))
                fail("item", "a value of a kind that is not used");
            break;
        default: fail("item", "a tag, which is not used");
        }
    }
    // A view into the reader's input, valid only as long as that input.
    return bytes_.subspan(start, at_ - start);
}

void CborReader::finish(std::string_view what) const {
    if (!atEnd()) fail(what, "bytes follow the message");
}

}  // namespace tamarindle

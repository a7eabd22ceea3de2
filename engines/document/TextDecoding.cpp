/*
 * Turns text of an unknown encoding into UTF-8 and then tidies its characters. The decoders run
 * from the strictest evidence to the weakest: valid UTF-8, a byte-order mark, the pattern of NUL
 * bytes, and last the single-byte encodings, which accept almost anything. Each decoder returns
 * nothing when the bytes do not fit, which lets the next one try. `readTextSource` chains reading,
 * decoding and normalizing; `normalizedText` also serves text taken from PDFs.
 */
#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/ConversionFailure.h"
#include "core/WholeFile.h"
#include "engines/document/DocumentEngine.h"

namespace tamarindle {

namespace {

ConversionFailure unknownEncoding() {
    return ConversionFailure::invalid(
        "This text file uses a character encoding Tamarindle can’t recognize. Save it as UTF-8 and try again.");
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        // These bounds apply to the second byte only, where the special cases show. After 0xED it
        // may not pass 0x9F: ED A0 80 would be the surrogate U+D800. After 0xF4 it may not pass
        // 0x8F, which caps the range at U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the refusal, as
        // does a continuation byte without a lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is refused before its bytes are read.
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

// Checks nothing: callers must have ruled out surrogates and values above U+10FFFF. U+20AC takes
// the third branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Builds a unit of up to four bytes. The bytes 20 AC read as 0x20AC in big-endian order and as
// 0xAC20 in little-endian order.
std::uint32_t readUnit(const unsigned char* p, int size, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        value |= std::uint32_t{p[i]} << shift;
    }
    return value;
}

std::optional<std::string> decodeUtf16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = readUnit(p + 2 * i, 2, bigEndian);
        // A trailing surrogate with no leading one before it. Any broken pair refuses the whole
        // text, which serves as evidence that the encoding is another one.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == units) return std::nullopt;
            const std::uint32_t trail = readUnit(p + 2 * (i + 1), 2, bigEndian);
            if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
            // Skips the trailing unit just consumed; without it, the next round would refuse it as
            // a lone one.
            ++i;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> decodeUtf32(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t scalar = readUnit(p + i, 4, bigEndian);
        // The same limits `appendUtf8` relies on. They also expose a wrong guess, since few other
        // byte sequences form valid units of four bytes.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
        appendUtf8(out, scalar);
    }
    return out;
}

// UTF-16 written without a byte-order mark shows itself by its NUL bytes:
// the high bytes of Latin text. The side holding them gives the byte order.
std::optional<std::string> decodeUnmarkedUtf16(std::string_view bytes) {
    // With a single byte the odd side is empty, and its test below would pass as 0 >= 0.
    if (bytes.size() < 2) return std::nullopt;
    std::size_t evenNuls = 0, oddNuls = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // In big-endian order a Latin letter has its NUL first, at an even offset: U+00E9 is 00
        // E9.
        if (bytes[i] == '\0') ++(i % 2 == 0 ? evenNuls : oddNuls);
    }
    const std::size_t evenCount = (bytes.size() + 1) / 2, oddCount = bytes.size() / 2;
    // At least three NULs in ten bytes of that side, in whole numbers: of 5 bytes, 2 suffice (20
    // >= 15) and 1 does not.
    const bool evenHeavy = evenNuls * 10 >= evenCount * 3;
    const bool oddHeavy = oddNuls * 10 >= oddCount * 3;
    if (!evenHeavy && !oddHeavy) return std::nullopt;
    // When both sides pass, the one with more NULs wins, and a tie goes to big-endian.
    const bool bigEndian = evenHeavy && (!oddHeavy || evenNuls >= oddNuls);
    return decodeUtf16(bytes, bigEndian);
}

// Other control bytes suggest data that is not text. The single-byte encodings would accept them,
// so this test has to come first. Bytes from 0x7F up are left to the decoders.
bool hasOnlyTextControls(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') return false;
    }
    return true;
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A single-byte encoding through ICU, refusing any byte it does not map.
std::optional<std::string> decodeSingleByte(std::string_view bytes, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // By default ICU would put a replacement character for an unmapped byte; stopping turns it
    // into an error, so the caller can try another encoding.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    const char* source = bytes.data();
    const char* sourceEnd = source + bytes.size();
    std::array<UChar, 16384> units;
    bool flushed = false;
    while (!flushed) {
        UChar* target = units.data();
        // ICU calls do nothing when they are handed a failed status, so the overflow of the last
        // round must be cleared.
        status = U_ZERO_ERROR;
        // The flush flag is true from the start because the whole input is at hand. `source` is
        // moved past what was read, so each round continues where the last one stopped.
        ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, sourceEnd, nullptr, true,
                       &status);
        // An overflow only means that the buffer is full and more output waits; any other failure
        // means the bytes do not fit.
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
        flushed = status != U_BUFFER_OVERFLOW_ERROR;
        // Single-byte encodings map to the basic plane only.
        for (const UChar* unit = units.data(); unit < target; ++unit) {
            // `appendUtf8` takes whole scalars and cannot join surrogate pairs.
            if (U16_IS_SURROGATE(*unit)) return std::nullopt;
            appendUtf8(out, *unit);
        }
    }
    return out;
}

// Windows-1252 assigns no characters to these five bytes, so a text holding one is tried as
// Macintosh instead.
bool isUndefinedInWindows1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

}  // namespace

std::string DocumentEngine::decodeText(const std::filesystem::path& file) { return decodeTextBytes(readWholeFile(file)); }

std::string DocumentEngine::decodeTextBytes(std::string_view bytes) {
    // Tried first because text in a single-byte encoding with accented letters rarely happens to
    // be valid UTF-8. Plain ASCII ends here as well.
    if (isValidUtf8(bytes)) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        return std::string(bytes);
    }

    // The lengths in the table are given explicitly because two marks contain NUL bytes, where a
    // plain string literal would end.
    struct Mark {
        std::string_view bytes;
        int unitSize;
        bool bigEndian;
    };
    // The UTF-32 little-endian mark comes before its prefix, the UTF-16 one.
    static constexpr std::array<Mark, 4> marks{{
        {std::string_view("\xFF\xFE\x00\x00", 4), 4, false},
        {std::string_view("\x00\x00\xFE\xFF", 4), 4, true},
        {std::string_view("\xFF\xFE", 2), 2, false},
        {std::string_view("\xFE\xFF", 2), 2, true},
    }};
    for (const Mark& mark : marks) {
        if (!bytes.starts_with(mark.bytes)) continue;
        const std::string_view rest = bytes.substr(mark.bytes.size());
        auto text = mark.unitSize == 4 ? decodeUtf32(rest, mark.bigEndian) : decodeUtf16(rest, mark.bigEndian);
        // A failed decoding does not end the search: bytes starting FF FE 00 00 that are not valid
        // UTF-32 are tried again as UTF-16, where the two NULs are a character.
        if (text) return std::move(*text);
    }

    if (auto text = decodeUnmarkedUtf16(bytes)) return std::move(*text);
    if (hasOnlyTextControls(bytes)) {
        bool defined = true;
        for (const char c : bytes) defined = defined && !isUndefinedInWindows1252(static_cast<unsigned char>(c));
        // Windows-1252 goes before Macintosh because both accept nearly the same bytes, and the
        // first to succeed decides.
        if (defined) {
            if (auto text = decodeSingleByte(bytes, "windows-1252")) return std::move(*text);
        }
        if (auto text = decodeSingleByte(bytes, "macintosh")) return std::move(*text);
    }
    throw unknownEncoding();
}

std::string DocumentEngine::normalizedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // True only directly after a carriage return, so "\r\n" gives one line break while "\r\r\n"
    // gives two.
    bool afterCarriageReturn = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A run of bytes kept as they are goes in whole.
        std::size_t end = i;
        while (end < text.size()) {
            const auto byte = static_cast<unsigned char>(text[end]);
            // 0xEF stops the run because it may begin U+FEFF, which is dropped below; other
            // characters with that lead byte are kept.
            if (byte < 0x20 || byte == 0x7F || byte == 0xEF) break;
            ++end;
        }
        if (end > i) {
            out.append(text, i, end - i);
            // Only the lead byte of a scalar resets the flag; continuation
            // bytes cannot follow a carriage return.
            afterCarriageReturn = false;
            i = end;
            if (i == text.size()) break;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t' || byte == '\f') {
            out += text[i];
            afterCarriageReturn = false;
        } else if (byte == '\r') {
            out += '\n';
            afterCarriageReturn = true;
        } else if (byte == '\n') {
            if (!afterCarriageReturn) out += '\n';
            afterCarriageReturn = false;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Other control characters are dropped, but they still part a carriage return from a
            // line feed, which then count as two breaks.
            afterCarriageReturn = false;
        } else if (text.substr(i, 3) == "\xEF\xBB\xBF") {
            // U+FEFF, the byte-order mark used as a zero-width no-break space.
            i += 2;
            afterCarriageReturn = false;
        } else {
            // A 0xEF that begins some other character: only this byte is copied here, and the rest
            // of it goes in with the next run.
            out += text[i];
            afterCarriageReturn = false;
        }
    }
    return out;
}

std::string DocumentEngine::readTextSource(const std::filesystem::path& file) {
    std::string text = normalizedText(decodeText(file));
    // Tested after normalizing, so a file holding nothing but a byte-order mark is empty too. One
    // with only spaces or line breaks is not.
    if (text.empty()) throw ConversionFailure::invalid("This text file is empty, so there is nothing to convert.");
    return text;
}

}  // namespace tamarindle

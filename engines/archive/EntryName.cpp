/*
 * Turns header bytes into UTF-8 text, testing for valid UTF-8 first and falling back to a decoder
 * chosen by the caller's flags. The fallback decoders share one code point appender for what lies
 * outside ASCII. Normalization is a separate step, so a decoded name still has to go through
 * normalizeNFC before it is compared with other paths.
 */
#include "engines/archive/EntryName.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <stdexcept>

namespace tamarindle {

namespace {

void appendCodePoint(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    // A value that is no Unicode scalar, such as a surrogate, sets the flag and adds nothing.
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, c, failed);
    if (!failed) out.append(buffer, static_cast<size_t>(length));
}

// The upper half of IBM code page 437, from ICU's own table, built once.
const std::array<UChar32, 128>& codePage437UpperHalf() {
    // If the initializer throws, the static stays uninitialized and the next call tries again.
    static const std::array<UChar32, 128> table = [] {
        std::array<UChar32, 128> result{};
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open("ibm-437", &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU has no converter for code page 437");
        for (int i = 0; i < 128; ++i) {
            const char byte = static_cast<char>(0x80 + i);
            UChar unit[2] = {};
            // ICU calls return at once when the status already holds a failure, so one unmapped
            // byte would otherwise spoil the rest of the table.
            status = U_ZERO_ERROR;
            const int32_t count = ucnv_toUChars(converter, unit, 2, &byte, 1, &status);
            result[static_cast<size_t>(i)] = (U_SUCCESS(status) && count == 1) ? unit[0] : 0xFFFD;
        }
        ucnv_close(converter);
        return result;
    }();
    return table;
}

std::string decodeCodePage437(std::string_view bytes) {
    // Byte 0x82 reads entry 2 of the table, U+00E9, and is written as the two bytes C3 A9.
    const auto& upper = codePage437UpperHalf();
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        if (byte < 0x80)
            out.push_back(static_cast<char>(byte));
        else
            appendCodePoint(out, upper[byte - 0x80]);
    }
    return out;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative code point for an ill-formed sequence, including one cut off by
        // the end of the text.
        if (c < 0) return false;
    }
    return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        appendCodePoint(out, c);
    }
    return out;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) appendCodePoint(out, byte);
    return out;
}

std::string normalizeNFC(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no NFC normalizer");
    const std::string valid = isValidUTF8(text) ? std::string(text) : decodeUTF8Lossy(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(valid);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return valid;
    // A failed check is not final: normalization is still tried, and if that fails too the caller
    // gets the valid but unnormalized text instead of an exception.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return valid;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

std::string decodeEntryName(std::string_view bytes, bool raw, bool zip) {
    // This test comes before the flags, so a raw ZIP name holding C3 A9 is read as one UTF-8
    // letter and not as two code page 437 characters.
    if (isValidUTF8(bytes)) return std::string(bytes);
    if (!raw) return decodeUTF8Lossy(bytes);
    return zip ? decodeCodePage437(bytes) : decodeLatin1(bytes);
}

}  // namespace tamarindle

#pragma once

#include <string>
#include <string_view>

namespace tamarindle {

// Entry names and other texts found in archive headers arrive as bytes in
// whatever encoding the archiver used; these turn them into UTF-8 text.

// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

// Every byte taken as the code point of the same value (ISO 8859-1).
std::string decodeLatin1(std::string_view bytes);

// Unicode NFC of UTF-8 text (ill-formed input is decoded lossily first).
std::string normalizeNFC(std::string_view text);

// The text of an entry name: valid UTF-8 as it is; otherwise, when libarchive
// could convert the name (`raw` false), lossy UTF-8; a raw ZIP name as code
// page 437 (what old ZIP tools wrote); any other raw name as ISO 8859-1.
std::string decodeEntryName(std::string_view bytes, bool raw, bool zip);

}  // namespace tamarindle

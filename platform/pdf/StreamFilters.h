#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle {

// The names of a stream's filter chain, in the order they are undone; none
// when the chain is malformed.
std::optional<std::vector<std::string>> filterChain(QPDFObjectHandle dictionary);

// The JPEG file a stream whose filters end in DCTDecode stores: the stored
// bytes for a lone DCTDecode, the other filters undone for a longer chain.
// None for another chain, or when the bytes cannot be had within `cap`.
// Never throws qpdf's exceptions.
std::optional<std::vector<std::uint8_t>> storedJpeg(QPDFObjectHandle stream, std::size_t cap);

}  // namespace tamarindle

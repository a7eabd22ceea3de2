#pragma once

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle {

// A qpdf pipeline that keeps what is written into it up to a cap. A write
// past the cap keeps what fits and throws, which ends qpdf's decoding there:
// a stream that would inflate to gigabytes stops at the cap.
class CappedPipeline : public Pipeline {
public:
    explicit CappedPipeline(std::size_t cap);

    void write(const unsigned char* data, std::size_t length) override;
    void finish() override {}

    std::string& bytes() { return bytes_; }
    bool overflowed() const { return overflowed_; }

private:
    std::size_t cap_;
    std::string bytes_;
    bool overflowed_ = false;
};

// A stream's data decoded up to a level, at most `cap` bytes of it.
struct DecodedStream {
    // What was decoded before the end, an error or the cap.
    std::string bytes;
    // Whether every filter was applied: false for a filter the level does not
    // decode (the bytes are then the stored ones) and for a stream qpdf cannot
    // read at all.
    bool filtered = false;
    // Whether the whole stream was decoded without error and within the cap.
    bool complete = false;
};

// Decodes the stream through a CappedPipeline without printing or recording
// qpdf's warnings. Never throws qpdf's exceptions (std::bad_alloc aside).
DecodedStream decodeStream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::size_t cap);

// The stream's data as stored, its filters not undone, read straight into
// the vector returned, which its /Length sizes beforehand. None when the data
// cannot be read or go past the cap. Never throws qpdf's exceptions
// (std::bad_alloc aside).
std::optional<std::vector<std::uint8_t>> storedBytes(QPDFObjectHandle stream, std::size_t cap);

}  // namespace tamarindle

#include "platform/pdf/CappedPipeline.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tamarindle {

namespace {

class CapReached : public std::runtime_error {
public:
    CapReached() : std::runtime_error("stream data larger than the cap") {}
};

}  // namespace

CappedPipeline::CappedPipeline(std::size_t cap) : Pipeline("capped buffer", nullptr), cap_(cap) {}

void CappedPipeline::write(const unsigned char* data, std::size_t length) {
    const std::size_t room = cap_ - bytes_.size();
    bytes_.append(reinterpret_cast<const char*>(data), std::min(room, length));
    if (length > room) {
        overflowed_ = true;
        throw CapReached();
    }
}

DecodedStream decodeStream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::size_t cap) {
    DecodedStream decoded;
    CappedPipeline pipeline(cap);
    try {
        if (!stream.isStream()) return decoded;
        // qpdf catches what the pipeline throws and reports a failure.
        const bool succeeded = stream.pipeStreamData(&pipeline, &decoded.filtered, 0, level, true);
        decoded.complete = succeeded && !pipeline.overflowed();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        decoded.complete = false;
    }
    decoded.bytes = std::move(pipeline.bytes());
    return decoded;
}

}  // namespace tamarindle

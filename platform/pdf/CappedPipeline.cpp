/*
 * Copies the data of a qpdf stream into memory, keeping at most a given number of bytes, either
 * decoded up to a level or as stored. Both ways hand pipeStreamData a pipeline whose write throws
 * once the cap would be passed, and judge the outcome by the call's result together with
 * overflowed(). Decoding returns whatever arrived before it stopped, with flags that tell what
 * those bytes are; the stored read returns everything or nothing.
 */
#include "platform/pdf/CappedPipeline.h"

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

namespace tamarindle {

namespace {

class CapReached : public std::runtime_error {
public:
    CapReached() : std::runtime_error("stream data larger than the cap") {}
};

// Whether qpdf undoes every filter of the stream at that level. qpdf itself
// says so only when decoding succeeds.
bool decodableAt(QPDFObjectHandle dictionary, qpdf_stream_decode_level_e level) {
    static const std::set<std::string> general{"/FlateDecode", "/Fl",  "/LZWDecode", "/LZW",
                                               "/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85"};
    const auto decodable = [&](QPDFObjectHandle filter) {
        if (!filter.isName()) return false;
        const std::string name = filter.getName();
        if (general.count(name)) return level >= qpdf_dl_generalized;
        if (name == "/RunLengthDecode" || name == "/RL") return level >= qpdf_dl_specialized;
        if (name == "/DCTDecode" || name == "/DCT") return level >= qpdf_dl_all;
        return false;
    };
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isNull()) return level > qpdf_dl_none;
    if (!filter.isArray()) return decodable(filter);
    // One filter out of reach decides for the whole chain: [/ASCII85Decode /DCTDecode] at
    // qpdf_dl_generalized gives false, since the second needs qpdf_dl_all.
    for (QPDFObjectHandle item : filter.aitems()) {
        if (!decodable(item)) return false;
    }
    return true;
}

// Appends to a vector up to a cap, throwing past it as CappedPipeline does.
class VectorPipeline : public Pipeline {
public:
    VectorPipeline(std::vector<std::uint8_t>& bytes, std::size_t cap)
        : Pipeline("stored bytes", nullptr), bytes_(bytes), cap_(cap) {}

    void write(const unsigned char* data, std::size_t length) override {
        // Comparing with the room left avoids a sum that could overflow. With a cap of 10 and 8
        // bytes held, a write of 3 is refused whole, as a partial result is of no use here.
        if (length > cap_ - bytes_.size()) {
            overflowed_ = true;
            throw CapReached();
        }
        bytes_.insert(bytes_.end(), data, data + length);
    }
    void finish() override {}
    bool overflowed() const { return overflowed_; }

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t cap_;
    bool overflowed_ = false;
};

}  // namespace

CappedPipeline::CappedPipeline(std::size_t cap) : Pipeline("capped buffer", nullptr), cap_(cap) {}

void CappedPipeline::write(const unsigned char* data, std::size_t length) {
    // With a cap of 10 and 8 bytes held, a write of 5 keeps 2 and throws; a write of 2 fills the
    // buffer without counting as overflow.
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
        bool attempted = false;
        const bool succeeded = stream.pipeStreamData(&pipeline, &attempted, 0, level, true);
        // After a failure the dictionary decides instead, so a Flate stream cut off at the cap
        // still counts as filtered.
        decoded.filtered = succeeded ? attempted : decodableAt(stream.getDict(), level);
        decoded.complete = succeeded && !pipeline.overflowed();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        decoded.complete = false;
    }
    // Taken after the try block, so that the bytes gathered before an exception are returned too.
    decoded.bytes = std::move(pipeline.bytes());
    return decoded;
}

std::optional<std::vector<std::uint8_t>> storedBytes(QPDFObjectHandle stream, std::size_t cap) {
    try {
        if (!stream.isStream()) return std::nullopt;
        std::vector<std::uint8_t> bytes;
        // Only a hint: a wrong /Length costs a second allocation or unused
        // room, never the data.
        QPDFObjectHandle length = stream.getDict().getKey("/Length");
        // A negative length must not reach the cast below, where it would turn into a huge size.
        if (length.isInteger() && length.getIntValue() > 0) {
            try {
                // The cap bounds what a false /Length can reserve; if even that fails, the vector
                // grows as data arrives.
                bytes.reserve(std::min(cap, static_cast<std::size_t>(length.getIntValue())));
            } catch (const std::bad_alloc&) {
            }
        }
        VectorPipeline pipeline(bytes, cap);
        // qpdf catches what the pipeline throws and reports a failure.
        bool attempted = false;
        if (!stream.pipeStreamData(&pipeline, &attempted, 0, qpdf_dl_none, true) || pipeline.overflowed()) {
            return std::nullopt;
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tamarindle

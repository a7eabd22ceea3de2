// WebP through libwebp in this process: still images with WebPEncode, their
// chunks set with the mux API, animations with WebPAnimEncoder.
#include "platform/image/WebpWriter.h"

#include "platform/image/ImageCodec.h"
#include "platform/image/StoredRows.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace tamarindle::image {

namespace {

// A WebPPicture freed on every way out.
struct Picture {
    WebPPicture picture;
    // If initialisation fails, the throw leaves the constructor, so the destructor does not run on
    // a picture that was never set up.
    Picture() {
        if (!WebPPictureInit(&picture)) throw ImageWriteError("libwebp version mismatch");
    }
    ~Picture() { WebPPictureFree(&picture); }
    // A copy would free the same pixel memory twice.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// Owns the buffer that WebPMemoryWrite grows during an encode. The bytes go away with this object,
// so results are copied out first.
struct MemoryWriter {
    WebPMemoryWriter writer;
    MemoryWriter() { WebPMemoryWriterInit(&writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
};

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using Mux = std::unique_ptr<WebPMux, MuxDeleter>;

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};
using AnimEncoder = std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter>;

// The libwebp data as a byte vector; WebPData is freed by its owner.
std::vector<std::uint8_t> bytesOf(const std::uint8_t* data, std::size_t size) { return {data, data + size}; }

// Quality outside 0...1 is clamped first, so 1.7 gives 100. A lossless encode ignores the caller's
// quality; there libwebp takes the number as effort, not fidelity.
WebPConfig configFor(const WebpEncoding& encoding) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw ImageWriteError("libwebp version mismatch");
    config.lossless = encoding.lossless ? 1 : 0;
    // Whole steps of libwebp's scale, halves away from zero: 0.82 is 82.
    config.quality =
        encoding.lossless ? 100.0f : static_cast<float>(std::round(std::clamp(encoding.quality, 0.0, 1.0) * 100.0));
    // Higher methods are slower and compress better; 6 is the slowest libwebp has.
    config.method = encoding.lossless ? 6 : 4;
    // Analysis and alpha run beside the main encode; the output is the same.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) throw ImageWriteError("invalid WebP settings");
    return config;
}

// Calls the encoding's progress from libwebp's hook and keeps what it threw,
// which must not cross libwebp's C frames.
struct ProgressRelay {
    // The default span of 1 suits a single picture. For an animation of 4 frames the span is 0.25,
    // and at 50 percent of the second frame, with start 0.25, the hook reports 0.25 + 0.25 * 0.5 =
    // 0.375.
    explicit ProgressRelay(const WebpEncoding& encoding, double span = 1) : encoding(encoding), span(span) {}

    // Held by reference, so the encoding must outlive the relay.
    const WebpEncoding& encoding;
    double start = 0;  // the fraction of the whole where this picture starts
    double span;       // and how much of it the picture takes
    std::exception_ptr thrown;

    // Returning 0 makes libwebp abort with VP8_ENC_ERROR_USER_ABORT. That happens both when the
    // callback asks to stop and when it throws; only the second case leaves something in thrown.
    static int hook(int percent, const WebPPicture* picture) {
        auto* relay = static_cast<ProgressRelay*>(picture->user_data);
        try {
            return relay->encoding.progress(relay->start + relay->span * percent / 100.0) ? 1 : 0;
        } catch (...) {
            relay->thrown = std::current_exception();
            return 0;
        }
    }
    // Without a callback the hook stays unset, so hook never calls an empty function. The picture
    // keeps the relay's address, so the relay must neither move nor die while the encoder can
    // still call it.
    void attach(WebPPicture& picture) {
        if (!encoding.progress) return;
        picture.progress_hook = &ProgressRelay::hook;
        picture.user_data = this;
    }
    // Call this before looking at the encoder's result. A callback that threw also shows up as a
    // user abort, and testing that first would replace the caller's exception with a general
    // message.
    void rethrow() const {
        if (thrown) std::rethrow_exception(thrown);
    }
};

// The two out-of-memory codes throw instead of returning. Callers write throw
// ImageWriteError(encodingError(...)), so std::bad_alloc leaves while the argument is evaluated
// and no ImageWriteError is made.
const char* encodingError(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: throw std::bad_alloc();
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing WebP encoder parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid WebP settings";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "the image is too large for WebP";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "WebP partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE: return "the WebP data could not be collected";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the WebP file would be larger than 4 GB";
        case VP8_ENC_ERROR_USER_ABORT: return "the WebP encoding was stopped";
        default: return "WebP encoding failed";
    }
}

// Keeps running out of memory apart from other mux failures, as encodingError does for the
// encoder.
void checkMux(WebPMuxError error, const char* what) {
    if (error == WEBP_MUX_OK) return;
    if (error == WEBP_MUX_MEMORY_ERROR) throw std::bad_alloc();
    throw ImageWriteError(std::string(what) + " (libwebp mux error " + std::to_string(static_cast<int>(error)) + ")");
}

// Fills the picture with the image's samples: in place when the bitmap holds
// 8-bit RGB, RGBX or straight RGBA, else through 8-bit rows made for it.
// Lossy pictures are converted to YUV here, as the encoder would do anyway.
void importImage(WebPPicture& picture, const Bitmap& image, bool argb) {
    // Checked before the casts to int and before any samples are allocated. libwebp's limit is
    // 16,383 pixels a side.
    if (image.empty() || image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION)
        throw ImageWriteError("the image is too large for WebP");
    picture.width = static_cast<int>(image.width());
    picture.height = static_cast<int>(image.height());
    // Must be set before the import, since the import functions read it to decide between ARGB and
    // YUV storage.
    picture.use_argb = argb ? 1 : 0;
    // Premultiplied samples need converting because WebP stores straight alpha.
    const bool inPlace = image.sampleType() == SampleType::uint8 && image.colorModel() == ColorModel::rgb &&
                         image.alphaMode() != AlphaMode::premultiplied;
    int ok = 0;
    if (inPlace) {
        const int stride = static_cast<int>(image.rowBytes());
        switch (image.alphaMode()) {
            case AlphaMode::none: ok = WebPPictureImportRGB(&picture, image.data(), stride); break;
            case AlphaMode::skipLast: ok = WebPPictureImportRGBX(&picture, image.data(), stride); break;
            default: ok = WebPPictureImportRGBA(&picture, image.data(), stride); break;
        }
    } else {
        // An image known to be opaque is laid out without an alpha channel, which then selects the
        // RGB import below.
        const StoredLayout layout{ColorModel::rgb, SampleType::uint8, !image.alphaIsOpaque()};
        StoredRows rows(image, layout);
        std::vector<std::uint8_t> samples(rows.rowBytes() * image.height());
        // The import takes one base pointer and a stride, so the rows are gathered into one
        // contiguous block. The block can go afterwards because the picture holds its own
        // converted samples.
        for (std::uint32_t y = 0; y < image.height(); ++y)
            std::memcpy(samples.data() + rows.rowBytes() * y, rows.row(y), rows.rowBytes());
        const int stride = static_cast<int>(rows.rowBytes());
        ok = layout.alpha ? WebPPictureImportRGBA(&picture, samples.data(), stride)
                          : WebPPictureImportRGB(&picture, samples.data(), stride);
    }
    // The dimensions were checked above, so a failed import is treated as a lack of memory.
    if (!ok) throw std::bad_alloc();
}

// The 0 tells the mux not to copy the file, so the bytes at data must stay alive until the mux is
// deleted.
Mux openMux(const std::uint8_t* data, std::size_t size) {
    const WebPData webp{data, size};
    Mux mux(WebPMuxCreate(&webp, 0));
    if (!mux) throw ImageWriteError("not a WebP file libwebp’s mux reads");
    return mux;
}

// libwebp allocates the output. The guard frees it even if copying into the vector throws, and on
// the normal path only after the returned vector has been built.
std::vector<std::uint8_t> assemble(WebPMux* mux) {
    WebPData out;
    WebPDataInit(&out);
    checkMux(WebPMuxAssemble(mux, &out), "the WebP chunks could not be assembled");
    std::unique_ptr<WebPData, void (*)(WebPData*)> owned(&out, WebPDataClear);
    return bytesOf(out.bytes, out.size);
}

// Setting a chunk removes those already there with the same identifier, so if the list names one
// twice, the later payload stays. The 1 makes the mux copy each payload, which frees it from the
// lifetime of chunks.
void setChunks(WebPMux* mux, std::span<const WebpChunk> chunks) {
    for (const WebpChunk& chunk : chunks) {
        // libwebp reads four characters from the pointer whatever the string's length, so the
        // length is checked first.
        if (chunk.fourcc.size() != 4) throw ImageWriteError("a WebP chunk identifier has four characters");
        const WebPData payload{reinterpret_cast<const std::uint8_t*>(chunk.payload.data()), chunk.payload.size()};
        checkMux(WebPMuxSetChunk(mux, chunk.fourcc.c_str(), &payload, 1), "a WebP chunk could not be set");
    }
}

}  // namespace

// The pixels are encoded into memory first, and a mux is opened over that result only when there
// are chunks to add.
std::vector<std::uint8_t> encodeWebp(const Bitmap& image, const WebpEncoding& encoding,
                                     std::span<const WebpChunk> chunks) {
    const WebPConfig config = configFor(encoding);
    Picture picture;
    importImage(picture.picture, image, encoding.lossless);
    MemoryWriter memory;
    // The writer and its target go together: WebPMemoryWrite appends to the WebPMemoryWriter it
    // finds in custom_ptr.
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &memory.writer;
    ProgressRelay relay(encoding);
    relay.attach(picture.picture);
    const bool encoded = WebPEncode(&config, &picture.picture);
    relay.rethrow();
    if (!encoded) throw ImageWriteError(encodingError(picture.picture.error_code));
    if (chunks.empty()) return bytesOf(memory.writer.mem, memory.writer.size);
    // The mux refers to memory's buffer without copying it. It is declared later and so destroyed
    // first.
    const Mux mux = openMux(memory.writer.mem, memory.writer.size);
    setChunks(mux.get(), chunks);
    return assemble(mux.get());
}

// Each frame is handed over with its start time, and the encoder derives display times from the
// differences. Delays of 0.04 and 0.1 seconds give starts of 0 and 40 and an end of 140.
std::vector<std::uint8_t> encodeWebpAnimation(std::span<const Bitmap> frames, std::span<const double> delays,
                                              std::int64_t loopCount, const WebpEncoding& encoding) {
    // Frames without a delay, or delays without a frame, are dropped: 3 frames with 2 delays make
    // 2 frames.
    const std::size_t count = std::min(frames.size(), delays.size());
    if (count == 0) throw ImageWriteError("an animation without frames");
    // The first frame sets the canvas size that the others must match.
    const Bitmap& first = frames[0];
    if (first.empty() || first.width() > WEBP_MAX_DIMENSION || first.height() > WEBP_MAX_DIMENSION)
        throw ImageWriteError("the animation is too large for WebP");
    // Works on a copy so that the caller's lossless flag is overridden, which also brings the
    // quality setting back into effect.
    WebpEncoding lossy = encoding;
    lossy.lossless = false;
    const WebPConfig config = configFor(lossy);

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw ImageWriteError("libwebp version mismatch");
    // The container stores the count in 16 bits: 70,000 becomes 65,535, and a negative count
    // becomes 0, which repeats endlessly.
    options.anim_params.loop_count = static_cast<int>(std::clamp<std::int64_t>(loopCount, 0, 65'535));
    // Every frame a key frame: each source frame stays one frame of its own,
    // with its own display time, even when it repeats the one before.
    options.kmin = 0;
    options.kmax = 1;
    const int width = static_cast<int>(first.width());
    const int height = static_cast<int>(first.height());
    // One relay for all frames: the encoder keeps copies of the frames'
    // pictures, hook and all, until it is deleted.
    ProgressRelay relay(encoding, 1.0 / static_cast<double>(count));
    AnimEncoder encoder(WebPAnimEncoderNew(width, height, &options));
    if (!encoder) throw std::bad_alloc();

    int timestamp = 0;  // milliseconds from the start
    for (std::size_t i = 0; i < count; ++i) {
        const Bitmap& frame = frames[i];
        if (frame.width() != first.width() || frame.height() != first.height())
            throw ImageWriteError("the frames of an animation differ in size");
        // A new picture for each pass, freed at its end; the encoder has its own copy by then.
        Picture picture;
        // Imported as ARGB although the encode is lossy, because the animation encoder works on
        // ARGB frames and would convert YUV back.
        importImage(picture.picture, frame, true);
        // Set before the add, since the hook may run inside it.
        relay.start = static_cast<double>(i) / static_cast<double>(count);
        relay.attach(picture.picture);
        const bool added = WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestamp, &config);
        relay.rethrow();
        if (!added) {
            // A failure can come from encoding the picture, which sets its error code, or from the
            // animation encoder itself, which keeps its own message.
            if (picture.picture.error_code != VP8_ENC_OK)
                throw ImageWriteError(encodingError(picture.picture.error_code));
            throw ImageWriteError(WebPAnimEncoderGetError(encoder.get()));
        }
        // Rounds to whole milliseconds within the 24 bits a frame's duration has: 0.0004 seconds
        // rounds to 0 and is raised to 1, and the top is 16,777,215.
        const double milliseconds = std::clamp(std::round(delays[i] * 1000.0), 1.0, double{0xFFFFFF});
        // Comparing against the remaining room keeps the addition below from overflowing int.
        if (timestamp > std::numeric_limits<int>::max() - milliseconds)
            throw ImageWriteError("the animation is too long for WebP");
        timestamp += static_cast<int>(milliseconds);
        // Reports the end of the frame whatever the hook reported: after the first of 4 frames
        // that is 0.25. A refusal gives the same message as one made through the hook.
        if (encoding.progress && !encoding.progress(static_cast<double>(i + 1) / static_cast<double>(count)))
            throw ImageWriteError(encodingError(VP8_ENC_ERROR_USER_ABORT));
    }
    // A null frame ends the input. Its timestamp is where the last frame stops, without which that
    // frame's delay would be lost.
    const bool flushed = WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr);
    relay.rethrow();
    if (!flushed)
        throw ImageWriteError(WebPAnimEncoderGetError(encoder.get()));
    WebPData out;
    WebPDataInit(&out);
    if (!WebPAnimEncoderAssemble(encoder.get(), &out)) throw ImageWriteError(WebPAnimEncoderGetError(encoder.get()));
    std::unique_ptr<WebPData, void (*)(WebPData*)> owned(&out, WebPDataClear);
    return bytesOf(out.bytes, out.size);
}

// Removal comes before setting, so an identifier in both lists ends up with the new payload. The
// mux reads webp in place, and the result is a separate copy.
std::vector<std::uint8_t> editWebpChunks(std::span<const std::uint8_t> webp, std::span<const std::string_view> remove,
                                         std::span<const WebpChunk> set) {
    const Mux mux = openMux(webp.data(), webp.size());
    for (std::string_view fourcc : remove) {
        // libwebp takes a C string pointer, and a string_view need not end in a zero.
        const std::string id(fourcc);
        const WebPMuxError error = WebPMuxDeleteChunk(mux.get(), id.c_str());
        // Removing a chunk the file does not have counts as done.
        if (error != WEBP_MUX_NOT_FOUND) checkMux(error, "a WebP chunk could not be removed");
    }
    setChunks(mux.get(), set);
    return assemble(mux.get());
}

}  // namespace tamarindle::image

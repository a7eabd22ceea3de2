/*
 * Finds a writer for a type in the codec table and passes images to it, either in one call or
 * through an object that takes several. A null function pointer in a row means that the format
 * lacks that ability, so the queries and the writing calls rest on the same lookup. For the
 * object, the order is construction, one add per image, then finalize.
 */
#include "platform/image/ImageDestination.h"

#include <memory>
#include <string>
#include <utility>

namespace tamarindle::image {

namespace {

// The codec that writes the type with the writer the member names.
template <typename Member>
const ImageCodec* writerFor(std::string_view type, Member member) {
    // The first matching row wins. The pointer refers to the static table and so stays valid after
    // the return.
    for (const ImageCodec& codec : imageCodecs())
        if (codec.*member && codec.writerType == type) return &codec;
    return nullptr;
}

// The throwing form of the lookup, for callers that are about to use the writer.
template <typename Member>
const ImageCodec& requireWriter(std::string_view type, Member member) {
    const ImageCodec* codec = writerFor(type, member);
    if (!codec) throw ImageWriteError("no writer for " + std::string(type));
    return *codec;
}

void checkImage(const Bitmap& image) {
    if (image.empty()) throw ImageWriteError("empty image");
}

// A file of one image through a writer that writes only one.
class SingleImage final : public MultiImageWriter {
public:
    // Opens nothing yet: the file is written in add, and finish only checks that this happened.
    SingleImage(ImageWriter write, std::filesystem::path path) : write_(write), path_(std::move(path)) {}
    void add(const Bitmap& image, const WriteSettings& settings) override {
        if (written_) throw ImageWriteError("more images than announced for " + path_.string());
        write_(image, settings, path_);
        // Set only after the writer returns, so if it throws, the image does not count and finish
        // still fails.
        written_ = true;
    }
    void finish() override {
        if (!written_) throw ImageWriteError("no image for " + path_.string());
    }

private:
    ImageWriter write_;
    std::filesystem::path path_;
    bool written_ = false;
};

// A writer of several images is preferred even for a count of 1. Without one, a count of 1 falls
// back to the single writer, while 0 or 3 throws.
std::unique_ptr<MultiImageWriter> createWriter(std::string_view type, std::size_t count,
                                               const std::filesystem::path& path) {
    if (const ImageCodec* many = writerFor(type, &ImageCodec::writeMany)) return many->writeMany(path, count);
    if (count != 1) throw ImageWriteError("no writer of several images for " + std::string(type));
    return std::make_unique<SingleImage>(requireWriter(type, &ImageCodec::write).write, path);
}

}  // namespace

bool ImageDestination::canWrite(std::string_view type) { return writerFor(type, &ImageCodec::write) != nullptr; }

void ImageDestination::write(const Bitmap& image, std::string_view type, const WriteSettings& settings,
                             const std::filesystem::path& path) {
    // The type is looked up before the image is checked, so an unknown type is the error reported
    // even for an empty image.
    const ImageCodec& codec = requireWriter(type, &ImageCodec::write);
    checkImage(image);
    codec.write(image, settings, path);
}

bool ImageDestination::canEncode(std::string_view type) { return writerFor(type, &ImageCodec::encode) != nullptr; }

std::vector<std::uint8_t> ImageDestination::encode(const Bitmap& image, std::string_view type,
                                                   const WriteSettings& settings) {
    const ImageCodec& codec = requireWriter(type, &ImageCodec::encode);
    checkImage(image);
    return codec.encode(image, settings);
}

bool ImageDestination::canWriteAnimation(std::string_view type) {
    return writerFor(type, &ImageCodec::writeAnimation) != nullptr;
}

void ImageDestination::writeAnimation(std::span<const Bitmap> frames, std::span<const double> delays,
                                      std::int64_t loopCount, std::string_view type,
                                      const std::filesystem::path& path) {
    requireWriter(type, &ImageCodec::writeAnimation).writeAnimation(frames, delays, loopCount, path);
}

bool ImageDestination::canWriteMany(std::string_view type) {
    return writerFor(type, &ImageCodec::writeMany) != nullptr;
}

// Mirrors the choice in createWriter and must change with it, or the constructor would throw for a
// type and count accepted here.
bool ImageDestination::canCreate(std::string_view type, std::size_t count) {
    return canWriteMany(type) || (count == 1 && canWrite(type));
}

// Throws ImageWriteError when no writer suits the type and count.
ImageDestination::ImageDestination(std::string_view type, std::size_t count, const std::filesystem::path& path)
    : writer_(createWriter(type, count, path)) {}

// Does not call finish; the caller has to finalize explicitly.
ImageDestination::~ImageDestination() = default;

void ImageDestination::add(const Bitmap& image, const WriteSettings& settings) {
    // Checked before the writer sees the image, so a rejected one does not use up the place of a
    // single-image file.
    checkImage(image);
    writer_->add(image, settings);
}

void ImageDestination::finalize() { writer_->finish(); }

}  // namespace tamarindle::image

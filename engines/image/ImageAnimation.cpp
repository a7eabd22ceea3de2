// Animations: recognised, decoded frame by frame with their display times,
// and written again as an animated PNG or an animated WebP.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/ImageDestination.h"

#include <algorithm>
#include <new>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;
namespace key = image::property;
namespace type = image::imagetype;

const char* const undecodableFrame = "A frame of this animation cannot be decoded.";

// The types that are animations whenever they hold two images or more, and
// the still-image containers that are when they carry sequence properties.
constexpr std::string_view sequenceTypes[] = {type::png, type::webp, type::gif, type::heics, type::avis};
constexpr std::string_view stillContainers[] = {type::heic, type::heif, type::avif};

bool contains(std::span<const std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Gives none when the dictionary or the value is missing or has another type, so the caller keeps
// what it had.
std::optional<std::int64_t> integerIn(const image::ImageProperties& p, std::string_view dictionary,
                                      std::string_view name) {
    const auto d = p.find(dictionary);
    if (d == p.end() || !d->is_object()) return std::nullopt;
    const auto v = d->find(name);
    if (v == d->end() || !v->is_number_integer()) return std::nullopt;
    return v->get<std::int64_t>();
}

// The frame's display time: the unclamped delay of a row, or its delay, when
// more than 0; a later row wins; 0.1 s when none does.
double delayOf(const image::ImageProperties& p) {
    double delay = 0.1;
    for (const ImageEngine::AnimationKeys& row : ImageEngine::animationPropertyKeys()) {
        const auto d = p.find(row.dictionary);
        if (d == p.end() || !d->is_object()) continue;
        // The plain delay is read only when the unclamped key is absent: an unclamped 0.02 beside
        // a delay of 0.1 gives 0.02, and an unclamped 0 leaves the value found so far.
        auto v = d->find(row.unclampedDelay);
        if (v == d->end()) v = d->find(row.delay);
        // Only floating-point values count; a delay stored as an integer is passed over.
        if (v != d->end() && v->is_number_float() && v->get<double>() > 0) delay = v->get<double>();
    }
    return delay;
}

// Refuses a type that no animation writer takes.
void requireAnimationWriter(std::string_view kind) {
    if (image::ImageDestination::canWriteAnimation(kind)) return;
    // Two names suffice for convertAnimated, which asks here only about PNG and HEIC sequences.
    const std::string name = kind == type::png ? "animated PNG" : "HEIC image sequences";
    throw ConversionFailure::unavailable("Saving " + name + " isn’t available on this computer.");
}

// Separates three cases: a format this computer cannot read, a file whose data is cut short or
// missing, and everything else, which counts as an undecodable frame.
ConversionFailure frameFailure(const image::ImageError& error) {
    if (error.reason() == image::ImageError::Reason::unsupported)
        return ConversionFailure::unavailable("Reading HEIC image sequences isn’t available on this computer.");
    if (error.reason() == image::ImageError::Reason::incomplete ||
        error.reason() == image::ImageError::Reason::missingData)
        return ImageEngine::lostDataFailure(error);
    return ConversionFailure::invalid(undecodableFrame);
}

}  // namespace

// The order matters to the readers of this table: delayOf and decodeAnimation go through all rows
// and let a later match replace an earlier one. The array is static, so the returned reference
// stays valid.
const std::array<ImageEngine::AnimationKeys, 4>& ImageEngine::animationPropertyKeys() {
    static const std::array<AnimationKeys, 4> rows{{
        {key::pngDictionary, key::delayTime, key::unclampedDelayTime, key::loopCount},
        {key::webpDictionary, key::delayTime, key::unclampedDelayTime, key::loopCount},
        {key::gifDictionary, key::delayTime, key::unclampedDelayTime, key::loopCount},
        {key::heicsDictionary, key::delayTime, key::unclampedDelayTime, key::loopCount},
    }};
    return rows;
}

// The overload accepts the result of open unchecked, as it answers false for a null source.
bool ImageEngine::isAnimated(const fs::path& url) { return isAnimated(image::ImageSource::open(url)); }

bool ImageEngine::isAnimated(const Source& source) {
    // A GIF or WebP with a single image counts as a still picture.
    if (!source || source->count() < 2) return false;
    const std::string_view kind = source->typeIdentifier();
    if (contains(sequenceTypes, kind)) return true;
    // Several images alone do not make these containers an animation: a HEIC file may simply hold
    // several photos. The sequence dictionary decides.
    return contains(stillContainers, kind) && source->containerProperties().contains(key::heicsDictionary);
}

ImageEngine::Animation ImageEngine::decodeAnimation(const fs::path& url,
                                                    const std::shared_ptr<ProcessCancellation>& cancellation) {
    const Source source = image::ImageSource::open(url);
    if (!source) throw ConversionFailure::invalid("This image cannot be opened.");
    const std::size_t count = source->count();
    const image::ImageProperties first = source->properties(0);
    // A missing or non-integer side counts as 0, which makes the product 0 and has the file
    // refused below.
    const auto side = [&](std::string_view name) {
        const auto it = first.find(name);
        return it != first.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    // The sides are multiplied as doubles, because the product of two large 64-bit integers could
    // overflow.
    const double pixels = static_cast<double>(side(key::pixelWidth)) * static_cast<double>(side(key::pixelHeight));
    // Judged before any frame is decoded, since all frames are held in memory together. The size
    // of the first frame stands for all of them: 1000x500 with 40 frames counts as 20,000,000
    // pixels.
    if (pixels <= 0 || pixels * static_cast<double>(count) > maxAnimationPixels)
        throw ConversionFailure::invalid("This animation is too large to process.");

    Animation animation;
    const image::ImageProperties container = source->containerProperties();
    // When no row holds an integer loop count, the animation keeps the default of its type.
    for (const AnimationKeys& row : animationPropertyKeys())
        if (const auto loops = integerIn(container, row.dictionary, row.loopCount)) animation.loopCount = *loops;
    animation.frames.reserve(count);
    animation.delays.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Checked before each frame, so a cancelled job does not go on to decode the rest of a
        // long animation.
        if (cancellation) cancellation->check();
        try {
            // Each frame is held to the side and pixel limits on its own, because the check above
            // knew only the size of the first one.
            animation.frames.push_back(source->decodeStored(i, image::DecodeLimits{maxSide, maxPixels}));
        } catch (const image::ImageError& error) {
            throw frameFailure(error);
        } catch (const std::bad_alloc&) {
            // Running out of memory while decoding a frame is reported like a damaged frame, so
            // the caller sees a ConversionFailure.
            throw ConversionFailure::invalid(undecodableFrame);
        }
        // Added only after the frame was decoded, which keeps both lists equally long: delays[i]
        // belongs to frames[i].
        animation.delays.push_back(delayOf(source->properties(i)));
    }
    return animation;
}

void ImageEngine::writeAnimation(std::span<const image::Bitmap> frames, std::span<const double> delays,
                                 std::int64_t loopCount, const fs::path& output, std::string_view kind) {
    // convertAnimated has already asked this before decoding; asking again covers callers that
    // come here directly.
    requireAnimationWriter(kind);
    try {
        image::ImageDestination::writeAnimation(frames, delays, loopCount, kind, output);
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine("The animation could not be saved.");
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("The animation could not be saved.");
    }
}

RouteOutcome ImageEngine::convertAnimated(const fs::path& source, FileFormat target, const fs::path& output,
                                          const ConversionSettings& settings, const EngineRunner& runner) {
    // Decided from the target alone, before the source is opened.
    if (target != FileFormat::png && target != FileFormat::heic && target != FileFormat::webp)
        throw ConversionFailure::invalid("This image is animated, but " + target.displayName() +
                                         " holds a single frame, so the animation would be lost. Convert it to "
                                         "PNG, WebP or HEIC instead.");
    if (target == FileFormat::webp) {
        const Animation animation = decodeAnimation(source, runner.cancellation());
        // WebP goes through its own encoder with the runner, so the writer check below does not
        // apply to it. The quality's enum value is the index into the table, whose order must
        // follow the enum; dividing by 100 turns an entry of 80 into 0.8.
        encodeAnimatedWebP(animation, output,
                           animatedWebPQualityTable[static_cast<std::size_t>(settings.quality)] / 100.0, runner);
        return {};
    }
    // A target that cannot be written is refused before any frame is decoded.
    const std::string_view kind = target == FileFormat::heic ? type::heics : type::png;
    requireAnimationWriter(kind);
    const Animation animation = decodeAnimation(source, runner.cancellation());
    writeAnimation(animation.frames, animation.delays, animation.loopCount, output, kind);
    return {};
}

}  // namespace tamarindle

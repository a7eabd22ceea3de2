#include "platform/media/VideoFrames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "platform/media/MediaInput.h"

namespace tamarindle {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
// A time at most this far after the frame last given is reached by decoding
// on; a seek would land on a keyframe before it anyway.
constexpr std::int64_t kDecodeOnMicroseconds = 2'000'000;
// Frame threads: a seek decodes up to a keyframe interval of frames, as
// many at once as there are processors.
constexpr unsigned kMostDecoderThreads = 8;
// Bands a picture is drawn in at once.
int scalerThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }
// The frames kept for stepping back: a keyframe interval of a few seconds
// at 1080p, fewer of larger ones.
constexpr std::size_t kMostKeptFrames = 64;
constexpr std::int64_t kMostKeptBytes = std::int64_t{160} << 20;
// Stills drawn ahead: the frames on either side of the one shown.
constexpr std::size_t kMostDrawn = 2;
// The most pixels a picture drawn of a frame may hold (a still, or a
// thumbnail before its middle is kept): some tens of megabytes.
constexpr std::int64_t kMostPicturePixels = std::int64_t{4096} * 4096;

[[noreturn]] void noFrame(std::int64_t microseconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f", static_cast<double>(microseconds) / 1e6);
    throw ConversionFailure::invalid(std::string("No frame could be read at ") + text.data() + " s.");
}

// The stream a "-ss" seek decodes: the first video stream that is not an
// attached picture.
int firstVideoStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// The YCbCr matrix the helper's scale filter reads a frame with: the
// frame's own, or BT.601 for one it cannot use.
const int* matrixOf(AVColorSpace space) {
    int value = space;
    if (value < 1 || value > 10 || value == 8) value = AVCOL_SPC_BT470BG;
    return sws_getCoefficients(value);
}

}  // namespace

std::int64_t seekMicroseconds(std::string_view seconds) {
    bool negative = false;
    if (!seconds.empty() && seconds.front() == '-') {
        negative = true;
        seconds.remove_prefix(1);
    }
    const std::string_view whole = seconds.substr(0, seconds.find('.'));
    std::int64_t value = parseInteger(whole).value_or(0) * 1'000'000;
    if (whole.size() < seconds.size()) {
        std::int64_t scale = 100'000;
        for (char digit : seconds.substr(whole.size() + 1)) {
            if (digit < '0' || digit > '9' || scale == 0) break;
            value += (digit - '0') * scale;
            scale /= 10;
        }
    }
    return negative ? -value : value;
}

VideoFrames::VideoFrames(MediaInput& input) : input_(input) {
    AVFormatContext* context = input_.context();
    stream_ = firstVideoStream(context);
    if (stream_ < 0) throw ConversionFailure::invalid("This file has no video track.");
    const AVStream* stream = context->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw ConversionFailure::invalid("This video cannot be decoded.");
    nonReference_ = NonReferencePackets(*stream->codecpar);
    decoder_ = avcodec_alloc_context3(codec);
    current_ = av_frame_alloc();
    next_ = av_frame_alloc();
    if (!decoder_ || !current_ || !next_) {
        release();
        throw ConversionFailure::engine("Unable to create preview.");
    }
    avcodec_parameters_to_context(decoder_, stream->codecpar);
    decoder_->pkt_timebase = stream->time_base;
    decoder_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostDecoderThreads));
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) {
        release();
        throw ConversionFailure::invalid("This video cannot be decoded.");
    }
}

VideoFrames::~VideoFrames() { release(); }

void VideoFrames::release() {
    forgetKept();
    forgetDrawn();
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&current_);
    av_frame_free(&next_);
    avcodec_free_context(&decoder_);
}

void VideoFrames::seekTo(std::int64_t microseconds) {
    AVFormatContext* context = input_.context();
    // The helper seeks a little earlier in a file whose frames come out of
    // order, where a key frame's decoding time lies before its time stamp,
    // unless the container seeks by time stamps itself (MP4, MOV).
    const bool seeksToStamps = context->iformat->flags & AVFMT_SEEK_TO_PTS;
    for (unsigned i = 0; i < context->nb_streams && !seeksToStamps; ++i)
        if (context->streams[i]->codecpar->video_delay) {
            microseconds -= 3 * AV_TIME_BASE / 23;
            break;
        }
    // A failed seek decodes from where the file is, as the helper does.
    avformat_seek_file(context, -1, INT64_MIN, microseconds, microseconds, 0);
    avcodec_flush_buffers(decoder_);
    hasCurrent_ = false;
    positioned_ = true;
    ended_ = false;
    leftOutTicks_.reset();
    previousTicks_.reset();
    keyframeTicks_.reset();
    keyframeReadAhead_.reset();
    forgetKept();
    forgetDrawn();
}

void VideoFrames::forgetKept() {
    for (Kept& kept : kept_) av_frame_free(&kept.frame);
    kept_.clear();
    keptBytes_ = 0;
}

void VideoFrames::keepCurrent() {
    const std::int64_t ticks = current_->best_effort_timestamp;
    // A frame left out after the last one kept may lie between the two.
    const bool follows = kept_.empty() || (ticks > kept_.back().frame->best_effort_timestamp &&
                                           (!leftOutTicks_ || *leftOutTicks_ <= kept_.back().frame->best_effort_timestamp));
    if (ticks == AV_NOPTS_VALUE || !follows) forgetKept();
    if (ticks == AV_NOPTS_VALUE) return;
    Kept kept{av_frame_clone(current_), keyframeTicks_.value_or(INT64_MIN), 0};
    if (!kept.frame) {
        forgetKept();
        return;
    }
    for (const AVBufferRef* buffer : kept.frame->buf)
        if (buffer) kept.bytes += static_cast<std::int64_t>(buffer->size);
    while (!kept_.empty() && (kept_.size() >= kMostKeptFrames || keptBytes_ + kept.bytes > kMostKeptBytes)) {
        keptBytes_ -= kept_.front().bytes;
        av_frame_free(&kept_.front().frame);
        kept_.pop_front();
    }
    keptBytes_ += kept.bytes;
    kept_.push_back(kept);
}

const AVFrame* VideoFrames::keptFor(std::int64_t target) const {
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        // The frame stamped at the time itself, or the first after it when
        // the one kept before it lies before the time.
        const std::int64_t ticks = kept_[i].frame->best_effort_timestamp;
        if (ticks != target && (ticks < target || i == 0 || kept_[i - 1].frame->best_effort_timestamp >= target))
            continue;
        // As for decoding on: not when a keyframe shown after the time was
        // read before this frame came out.
        return kept_[i].keyframeTicks <= target ? kept_[i].frame : nullptr;
    }
    return nullptr;
}

const AVFrame* VideoFrames::keptBefore(std::int64_t ticks) const {
    for (std::size_t i = 1; i < kept_.size(); ++i)
        if (kept_[i].frame->best_effort_timestamp == ticks) return kept_[i - 1].frame;
    return nullptr;
}

const AVFrame* VideoFrames::keptAfter(std::int64_t ticks) const {
    for (std::size_t i = 0; i + 1 < kept_.size(); ++i)
        if (kept_[i].frame->best_effort_timestamp == ticks) return kept_[i + 1].frame;
    return nullptr;
}

void VideoFrames::reach(std::int64_t target, std::int64_t from, bool leaveOut) {
    if (decodeUntil(target, leaveOut) || !leftOutTicks_) return;
    seekTo(from);
    decodeUntil(target, false);
}

// Decodes on until a frame stamped at or after `target` (ticks) is current;
// false when the stream ended first, with the last frame current if any.
// `leaveOut`: frames stamped before the target that no other frame refers
// to are not decoded (none of them can be the answer, unless the stream
// ends first: leftOutTicks_ says whether any may have been left out).
bool VideoFrames::decodeUntil(std::int64_t target, bool leaveOut) {
    AVFormatContext* context = input_.context();
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw ConversionFailure::engine("Unable to create preview.");
    bool draining = false;
    try {
        while (true) {
            const int received = avcodec_receive_frame(decoder_, next_);
            if (received == 0) {
                const std::int64_t ticks = next_->best_effort_timestamp;
                if (hasCurrent_) previousTicks_ = current_->best_effort_timestamp;
                av_frame_unref(current_);
                av_frame_move_ref(current_, next_);
                hasCurrent_ = true;
                keepCurrent();
                if (ticks == AV_NOPTS_VALUE || ticks >= target) {
                    av_packet_free(&packet);
                    return true;
                }
                continue;
            }
            if (received == AVERROR_EOF) break;
            if (received != AVERROR(EAGAIN)) {
                input_.checkCancelled();
                break;
            }
            if (draining) break;
            const int read = av_read_frame(context, packet);
            if (read < 0) {
                input_.checkCancelled();
                draining = true;
                avcodec_send_packet(decoder_, nullptr);
                continue;
            }
            // A packet the decoder refuses is skipped, as the helper skips it.
            if (packet->stream_index == stream_) {
                if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE) {
                    if (packet->pts > target) keyframeAfter_ = true;
                    keyframeTicks_ = std::max(keyframeTicks_.value_or(INT64_MIN), packet->pts);
                }
                const bool before = leaveOut && packet->pts != AV_NOPTS_VALUE && packet->pts < target;
                decoder_->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                if (before) leftOutTicks_ = std::max(leftOutTicks_.value_or(INT64_MIN), packet->pts);
                // What the decoder would skip whole is kept from it: each
                // would hold a frame thread that the frames decoded wait for.
                if (!before || !nonReference_.skippedWhole(*packet)) avcodec_send_packet(decoder_, packet);
            }
            av_packet_unref(packet);
        }
    } catch (...) {
        av_packet_free(&packet);
        // Interrupted halfway (a cancelled request): where the file and the
        // decoder stand is not known, and the next frame seeks.
        positioned_ = false;
        throw;
    }
    av_packet_free(&packet);
    ended_ = true;
    return false;
}

const AVFrame& VideoFrames::frameAt(std::optional<std::string_view> seek) {
    givenTicks_.reset();
    const AVFrame& frame = frameFor(seek);
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) givenTicks_ = frame.best_effort_timestamp;
    return frame;
}

const AVFrame& VideoFrames::frameFor(std::optional<std::string_view> seek) {
    input_.checkCancelled();
    const AVFormatContext* context = input_.context();
    const AVRational base = context->streams[stream_]->time_base;
    const std::int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
    const std::int64_t microseconds = seek ? seekMicroseconds(*seek) : 0;
    const std::int64_t timestamp = microseconds + start;
    const std::int64_t target = seek ? av_rescale_q(timestamp, kMicroseconds, base) : INT64_MIN;

    const auto currentTicks = [this] { return current_->best_effort_timestamp; };
    // In a stream of timestamps without an index (MPEG transport and program
    // streams) the helper's seek may land past the time, and the frame it
    // gives is the first one after the landing: only the same seek gives
    // the same frame.
    const bool seeksExactly = !(context->iformat->flags & AVFMT_TS_DISCONT);
    if (seeksExactly)
        if (const AVFrame* kept = keptFor(target)) return *kept;
    // A step back: the frames up to it are all decoded and kept for the
    // steps that follow.
    const bool stepsBack = seek && hasCurrent_ && currentTicks() != AV_NOPTS_VALUE && target < currentTicks() &&
                           av_rescale_q(currentTicks() - target, base, kMicroseconds) <= kDecodeOnMicroseconds;
    if (seeksExactly && positioned_ && hasCurrent_ && currentTicks() != AV_NOPTS_VALUE) {
        // The same frame again, when no frame left out could lie between
        // the one decoded before it and the time.
        const bool nextToPrevious = previousTicks_ && (!leftOutTicks_ || *leftOutTicks_ <= *previousTicks_);
        if (currentTicks() >= target && nextToPrevious && *previousTicks_ < target) return *current_;
        // Past the last frame, which stays the answer.
        if (ended_ && currentTicks() < target) return *current_;
        // A little further on: decoding on reaches it, unless it passed a
        // keyframe shown after the time. A seek may land on that keyframe,
        // and the frames shown before it that refer to earlier ones (an
        // open group of pictures) are not decoded after such a seek.
        const std::int64_t ahead = av_rescale_q(target - currentTicks(), base, kMicroseconds);
        if (!ended_ && currentTicks() < target && ahead <= kDecodeOnMicroseconds) {
            keyframeAfter_ = keyframeReadAhead_ && *keyframeReadAhead_ > target;
            keyframeReadAhead_.reset();
            reach(target, timestamp, true);
            if (!keyframeAfter_) return *current_;
        }
    }
    if (seek)
        seekTo(timestamp);
    else if (used_)
        seekTo(start);
    else
        positioned_ = true;
    used_ = true;
    // Time stamps that may jump back leave no frame safely out, nor does a
    // step back, whose frames are kept.
    reach(target, seek ? timestamp : start, seeksExactly && !stepsBack);
    if (!hasCurrent_) {
        positioned_ = false;
        noFrame(microseconds);
    }
    return *current_;
}

void VideoFrames::drawNeighbours(const std::function<bool()>& asked) {
    if (!givenTicks_) return;
    const std::int64_t given = *givenTicks_;
    const AVFrame* next = keptAfter(given);
    if (!next && positioned_ && !ended_ && hasCurrent_ && current_->best_effort_timestamp == given && !asked()) {
        const std::optional<std::int64_t> keyframe = keyframeTicks_;
        if (decodeUntil(given + 1, false)) next = current_;
        if (keyframeTicks_ != keyframe) keyframeReadAhead_ = keyframeTicks_;
    }
    if (next && !asked()) drawAhead(*next);
    if (const AVFrame* before = keptBefore(given); before && !asked()) drawAhead(*before);
}

void VideoFrames::drawAhead(const AVFrame& frame) {
    const auto [width, height] = stillSize(frame);
    if (drawnStill(frame, width, height)) return;
    Drawn drawn{av_frame_clone(&frame), {}};
    if (!drawn.frame) return;
    try {
        drawn.still = draw(frame, width, height);
    } catch (const ConversionFailure&) {
        // The request for the frame meets the same failure and tells it.
        av_frame_free(&drawn.frame);
        return;
    } catch (...) {
        av_frame_free(&drawn.frame);
        throw;
    }
    if (drawn_.size() >= kMostDrawn) {
        av_frame_free(&drawn_.front().frame);
        drawn_.erase(drawn_.begin());
    }
    drawn_.push_back(std::move(drawn));
}

void VideoFrames::forgetDrawn() {
    for (Drawn& drawn : drawn_) av_frame_free(&drawn.frame);
    drawn_.clear();
}

RgbPicture VideoFrames::drawStill(const AVFrame& frame) {
    const auto [width, height] = stillSize(frame);
    if (const RgbPicture* still = drawnStill(frame, width, height)) return *still;
    return draw(frame, width, height);
}

const RgbPicture* VideoFrames::drawnStill(const AVFrame& frame, int width, int height) const {
    for (const Drawn& drawn : drawn_)
        if (drawn.frame->data[0] == frame.data[0] && drawn.still.width == width && drawn.still.height == height)
            return &drawn.still;
    return nullptr;
}

std::pair<int, int> VideoFrames::stillSize(const AVFrame& frame) {
    constexpr std::int64_t kWidth = 640;
    constexpr std::int64_t kHeight = 1280;
    // Even sides of at least 2, in the box: a frame far taller than wide is
    // fitted to the box's height, its width following the aspect.
    const auto even = [](std::int64_t side) { return std::max<std::int64_t>(side / 2 * 2, 2); };
    const std::int64_t sourceWidth = std::max(frame.width, 1);
    const std::int64_t sourceHeight = std::max(frame.height, 1);
    std::int64_t width = kWidth;
    std::int64_t height = even(av_rescale(kWidth, sourceHeight, sourceWidth * 2) * 2);
    if (height > kHeight) {
        height = kHeight;
        width = even(av_rescale(kHeight, sourceWidth, sourceHeight));
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

void VideoFrames::prepareScaler(const AVFrame& frame, int width, int height) {
    const ScalerShape shape{frame.width, frame.height, frame.format, width, height};
    if (scaler_ && shape == scalerShape_) return;
    sws_freeContext(scaler_);
    scaler_ = sws_alloc_context();
    // Drawn in bands side by side: the same pixels as in one piece.
    const bool set = scaler_ && av_opt_set_int(scaler_, "srcw", frame.width, 0) >= 0 &&
                     av_opt_set_int(scaler_, "srch", frame.height, 0) >= 0 &&
                     av_opt_set_int(scaler_, "src_format", frame.format, 0) >= 0 &&
                     av_opt_set_int(scaler_, "dstw", width, 0) >= 0 && av_opt_set_int(scaler_, "dsth", height, 0) >= 0 &&
                     av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_RGB24, 0) >= 0 &&
                     av_opt_set_int(scaler_, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                     av_opt_set_int(scaler_, "threads", scalerThreads(), 0) >= 0;
    if (!set || sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        throw ConversionFailure::engine("Unable to create preview.");
    }
    scalerShape_ = shape;
}

RgbPicture VideoFrames::draw(const AVFrame& frame, int width, int height) {
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMostPicturePixels)
        throw ConversionFailure::invalid("The frames of this video are too large to preview.");
    prepareScaler(frame, width, height);
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0, targetFull = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(scaler_, &inverse, &sourceFull, &table, &targetFull, &brightness, &contrast,
                             &saturation);
    if (frame.color_range != AVCOL_RANGE_UNSPECIFIED) sourceFull = frame.color_range == AVCOL_RANGE_JPEG;
    const int* matrix = matrixOf(frame.colorspace);
    sws_setColorspaceDetails(scaler_, matrix, sourceFull, matrix, targetFull, brightness, contrast, saturation);

    RgbPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // The scaler draws into a frame of counted buffers: this one lends it
    // the picture's pixels.
    AVFrame* drawn = av_frame_alloc();
    if (drawn) {
        drawn->buf[0] = av_buffer_create(picture.pixels.data(), static_cast<int>(picture.pixels.size()),
                                         [](void*, std::uint8_t*) {}, nullptr, 0);
        drawn->data[0] = picture.pixels.data();
        drawn->linesize[0] = width * 3;
        drawn->width = width;
        drawn->height = height;
        drawn->format = AV_PIX_FMT_RGB24;
    }
    const bool scaled = drawn && drawn->buf[0] && sws_scale_frame(scaler_, drawn, &frame) >= 0;
    av_frame_free(&drawn);
    if (!scaled) throw ConversionFailure::engine("Unable to create preview.");
    return picture;
}

RgbPicture VideoFrames::drawCovering(const AVFrame& frame, int width, int height) {
    const std::int64_t scaledWidth = std::max<std::int64_t>(width, av_rescale(height, frame.width, std::max(frame.height, 1)));
    const std::int64_t scaledHeight =
        std::max<std::int64_t>(height, av_rescale(width, frame.height, std::max(frame.width, 1)));
    // A frame of an extreme shape would be drawn far larger than the box
    // before its middle is kept: its middle is cut from the frame first.
    if (scaledWidth * scaledHeight > std::int64_t{width} * height * 4) return drawMiddle(frame, width, height);
    const RgbPicture scaled = draw(frame, static_cast<int>(scaledWidth), static_cast<int>(scaledHeight));
    const auto left = static_cast<int>((scaledWidth - width) / 2);
    const auto top = static_cast<int>((scaledHeight - height) / 2);
    RgbPicture kept{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        std::memcpy(kept.pixels.data() + std::size_t(y) * width * 3,
                    scaled.pixels.data() + (std::size_t(y + top) * scaledWidth + left) * 3, std::size_t(width) * 3);
    return kept;
}

RgbPicture VideoFrames::drawMiddle(const AVFrame& frame, int width, int height) {
    // The part of the frame of the box's aspect, in its middle.
    const std::int64_t wide = std::int64_t{frame.width} * height;
    const std::int64_t tall = std::int64_t{frame.height} * width;
    const auto keptWidth = static_cast<int>(
        std::clamp<std::int64_t>(wide > tall ? av_rescale(frame.height, width, height) : frame.width, 1, frame.width));
    const auto keptHeight = static_cast<int>(
        std::clamp<std::int64_t>(wide > tall ? frame.height : av_rescale(frame.width, height, width), 1, frame.height));
    AVFrame* middle = av_frame_clone(&frame);
    if (!middle) throw ConversionFailure::engine("Unable to create preview.");
    middle->crop_left = static_cast<std::size_t>((frame.width - keptWidth) / 2);
    middle->crop_right = static_cast<std::size_t>(frame.width - keptWidth) - middle->crop_left;
    middle->crop_top = static_cast<std::size_t>((frame.height - keptHeight) / 2);
    middle->crop_bottom = static_cast<std::size_t>(frame.height - keptHeight) - middle->crop_top;
    try {
        if (av_frame_apply_cropping(middle, AV_FRAME_CROP_UNALIGNED) < 0)
            throw ConversionFailure::engine("Unable to create preview.");
        RgbPicture picture = draw(*middle, width, height);
        av_frame_free(&middle);
        return picture;
    } catch (...) {
        av_frame_free(&middle);
        throw;
    }
}

}  // namespace tamarindle

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/media/NonReferencePackets.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace tamarindle {

class MediaInput;

// Rows of 8-bit RGB, three bytes a pixel, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The pictures of the first video stream of an open MediaInput, decoded in
// this process, as the ffmpeg helper decodes them for "-ss <time> -i <file>
// -frames:v 1": the frame is chosen by the frames' own time stamps, so
// variable frame rates are no exception. The decoder stays open between
// requests: a time a little after the frame last given decodes onward from
// there, any other time seeks to the keyframe before it and decodes from
// there. One thread at a time.
class VideoFrames {
public:
    // Throws ConversionFailure::invalid "This file has no video track." or
    // when the stream has no decoder.
    explicit VideoFrames(MediaInput& input);
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // The frame the helper gives for a seek of its input to `seek`, seconds
    // as its command line carries them: the first frame whose time stamp is
    // at or after the seek (counted from the file's start time and rounded
    // to the stream's ticks); the last frame of the stream when none is.
    // None given: the first frame. The frame stays valid until the next
    // call. Throws ConversionFailure::invalid "No frame could be read at
    // %.3f s." when the stream yields no frame at all.
    const AVFrame& frameAt(std::optional<std::string_view> seek);

    // Readies, while nothing else is asked, the stills of the frames on
    // either side of the one frameAt gave last: the next one, decoded now
    // when decoding goes on from there, and the one before it when kept.
    // A "Next frame" or "Previous frame" then finds its frame kept and its
    // still drawn. `asked` tells whether a request came meanwhile: it is
    // heard between one step and the next, and what was readied stays.
    void drawNeighbours(const std::function<bool()>& asked);

    // The frame drawn as the helper's "scale=<width>:<height>" draws it into
    // an RGB image: bicubic, the frame's own matrix and range. A picture of
    // more than 4096 × 4096 pixels is refused as too large to preview.
    RgbPicture draw(const AVFrame& frame, int width, int height);

    // "scale=640:-2": 640 wide, the height that keeps the aspect, even; a
    // frame more than twice as tall as wide is fitted to 1280 high instead.
    // The still drawNeighbours drew of the same decoded picture is given
    // without drawing it again.
    RgbPicture drawStill(const AVFrame& frame);
    // "scale=W:H:force_original_aspect_ratio=increase,crop=W:H": the frame
    // covers the box and its middle is kept.
    RgbPicture drawCovering(const AVFrame& frame, int width, int height);

private:
    const AVFrame& frameFor(std::optional<std::string_view> seek);
    void release();
    // The width and height of the still of a frame of that shape.
    static std::pair<int, int> stillSize(const AVFrame& frame);
    // Draws the frame's still ahead, unless it is drawn already.
    void drawAhead(const AVFrame& frame);
    // The still drawn ahead of this very decoded picture at that size, if any.
    const RgbPicture* drawnStill(const AVFrame& frame, int width, int height) const;
    void forgetDrawn();
    // Makes scaler_ draw frames of this one's shape into RGB of that size.
    void prepareScaler(const AVFrame& frame, int width, int height);
    // The middle of the frame, of the box's aspect, drawn into the box.
    RgbPicture drawMiddle(const AVFrame& frame, int width, int height);
    bool decodeUntil(std::int64_t target, bool leaveOut);
    // Makes the answer for `target` current: decodes on, and should frames
    // have been left out before the stream ended, again from a seek to
    // `from` (microseconds) with none left out.
    void reach(std::int64_t target, std::int64_t from, bool leaveOut);
    void seekTo(std::int64_t microseconds);
    // Keeps current_ among the frames decoded in order.
    void keepCurrent();
    void forgetKept();
    // The kept frame a seek to `target` (ticks) gives, if one does.
    const AVFrame* keptFor(std::int64_t target) const;
    // The kept frames next to the one stamped `ticks`, if kept.
    const AVFrame* keptBefore(std::int64_t ticks) const;
    const AVFrame* keptAfter(std::int64_t ticks) const;

    MediaInput& input_;
    int stream_ = -1;
    NonReferencePackets nonReference_;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* current_ = nullptr;  // the frame last given, or the last decoded
    AVFrame* next_ = nullptr;
    SwsContext* scaler_ = nullptr;
    struct ScalerShape {
        int width = 0;
        int height = 0;
        int format = -1;
        int drawnWidth = 0;
        int drawnHeight = 0;
        friend bool operator==(const ScalerShape&, const ScalerShape&) = default;
    };
    ScalerShape scalerShape_;
    bool hasCurrent_ = false;
    // Whether decoding goes on right after current_: no seek or error since.
    bool positioned_ = false;
    bool ended_ = false;
    bool used_ = false;
    // The latest time stamp of a frame that may have been left out since
    // the last seek, if any may have been.
    std::optional<std::int64_t> leftOutTicks_;
    std::optional<std::int64_t> previousTicks_;  // the frame decoded before current_
    // A keyframe shown after the time decoded toward was read.
    bool keyframeAfter_ = false;
    // The latest keyframe read while the next frame was decoded ahead, which
    // the next decoding on counts as read on its way.
    std::optional<std::int64_t> keyframeReadAhead_;
    // The time stamp of the frame frameAt gave last.
    std::optional<std::int64_t> givenTicks_;
    // Stills drawn ahead, each with the frame it was drawn of (a reference,
    // which keeps its pixels where they are: a frame given with the same
    // pixels is the same picture).
    struct Drawn {
        AVFrame* frame = nullptr;
        RgbPicture still;
    };
    std::vector<Drawn> drawn_;
    // The latest time stamp of a keyframe read since the last seek.
    std::optional<std::int64_t> keyframeTicks_;
    // The frames last decoded, in order, none left out between them, oldest
    // first and within a budget: a step back among them decodes nothing.
    struct Kept {
        AVFrame* frame = nullptr;
        // keyframeTicks_ when it was decoded: a seek to a time before that
        // keyframe may land on it instead.
        std::int64_t keyframeTicks = 0;
        std::int64_t bytes = 0;
    };
    std::deque<Kept> kept_;
    std::int64_t keptBytes_ = 0;
};

// The microseconds that the command line's text of seconds stands for, as
// ffmpeg reads it: whole microseconds, further digits cut off.
std::int64_t seekMicroseconds(std::string_view seconds);

}  // namespace tamarindle

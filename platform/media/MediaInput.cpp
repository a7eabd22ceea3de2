/*
 * Opens one local media file with FFmpeg's libraries and turns what they find into JSON shaped
 * like ffprobe's, packet facts or a list of video frame stamps. The constructor does all the
 * opening: it opens the bytes, probes the format, refuses lists of other files, then opens the
 * demuxer and finds the streams' facts. Later calls work on that one context, and the reading ones
 * move its position forward. Cancellation reaches blocking reads through the interrupt callback
 * and is then raised as an exception by checkCancelled().
 */
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

namespace {

using nlohmann::json;

// Demuxers that open further files named inside the file they read (a
// playlist, a concatenation list, a streaming manifest). A file from
// elsewhere could otherwise pull another of the user's files into what the
// program shows or writes.
constexpr std::array<std::string_view, 3> kListFormats = {"concat", "dash", "hls"};
constexpr const char* kPlaylistRefusal = "This file is a playlist, not a media file.";
constexpr const char* kUnreadable = "Unable to inspect this media file.";

// No single allocation of the libraries may exceed this: a size claimed by a
// hostile file fails its read instead of growing towards the worker's
// ceiling.
constexpr std::size_t kLargestAllocation = std::size_t{768} << 20;

// Both settings hold for the whole process, so they are made once; threads that arrive during the
// first call wait until it is done.
void setUpLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kLargestAllocation);
    });
}

// A time as ffprobe writes it: "%f" of the seconds, in the C locale.
std::string seconds(double value) {
    // Six decimals, so 1.5 becomes "1.500000". A number too long for the buffer gives the zero
    // text instead of a cut one.
    std::array<char, 64> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6);
    return written.ec == std::errc() ? std::string(text.data(), written.ptr) : std::string("0.000000");
}

// Writes both terms undivided, so a rate with a zero denominator needs no special case.
std::string fraction(AVRational value, char separator) {
    return formatInteger(value.num) + separator + formatInteger(value.den);
}

// Leaves the key out when there is no timestamp. At a base of 1/90000, 135000 ticks become
// "1.500000".
void putTime(json& object, const char* key, std::int64_t ticks, AVRational base) {
    if (ticks == AV_NOPTS_VALUE) return;
    object[key] = seconds(static_cast<double>(ticks) * av_q2d(base));
}

// The libraries answer null for a name they do not know; the key is then left out, since a JSON
// string cannot be built from null.
void putText(json& object, const char* key, const char* text) {
    if (text) object[key] = text;
}

json tagsOf(const AVDictionary* metadata) {
    json tags = json::object();
    // Null starts the walk, and each call resumes after the entry it is given. A key that occurs
    // twice keeps its last value.
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) tags[entry->key] = entry->value;
    return tags;
}

// ffprobe's color names: none for an unspecified value.
template <typename Value>
void putColor(json& object, const char* key, Value value, Value unspecified, const char* (*name)(Value)) {
    // A value newer than the library's names has a null name, which putText() drops as well.
    if (value != unspecified) putText(object, key, name(value));
}

// Null for an unknown order, so that putText() leaves the key out.
const char* fieldOrderName(AVFieldOrder order) {
    switch (order) {
    case AV_FIELD_PROGRESSIVE: return "progressive";
    case AV_FIELD_TT: return "tt";
    case AV_FIELD_BB: return "bb";
    case AV_FIELD_TB: return "tb";
    case AV_FIELD_BT: return "bt";
    default: return nullptr;
    }
}

// Writes every listed name, set or not, so a reader can look up a flag without testing for the
// key.
json dispositionOf(int flags) {
    static constexpr std::pair<const char*, int> kFlags[] = {
        {"default", AV_DISPOSITION_DEFAULT},
        {"dub", AV_DISPOSITION_DUB},
        {"original", AV_DISPOSITION_ORIGINAL},
        {"comment", AV_DISPOSITION_COMMENT},
        {"lyrics", AV_DISPOSITION_LYRICS},
        {"karaoke", AV_DISPOSITION_KARAOKE},
        {"forced", AV_DISPOSITION_FORCED},
        {"hearing_impaired", AV_DISPOSITION_HEARING_IMPAIRED},
        {"visual_impaired", AV_DISPOSITION_VISUAL_IMPAIRED},
        {"clean_effects", AV_DISPOSITION_CLEAN_EFFECTS},
        {"attached_pic", AV_DISPOSITION_ATTACHED_PIC},
        {"timed_thumbnails", AV_DISPOSITION_TIMED_THUMBNAILS},
        {"captions", AV_DISPOSITION_CAPTIONS},
        {"descriptions", AV_DISPOSITION_DESCRIPTIONS},
        {"metadata", AV_DISPOSITION_METADATA},
        {"dependent", AV_DISPOSITION_DEPENDENT},
        {"still_image", AV_DISPOSITION_STILL_IMAGE},
    };
    json disposition = json::object();
    for (const auto& [name, flag] : kFlags) disposition[name] = (flags & flag) ? 1 : 0;
    return disposition;
}

// Describes one stream from the facts already found, reading no packets. Unknown names, times and
// rates of bits are left out rather than guessed. The context is needed only for the aspect ratio.
json streamOf(AVFormatContext* context, AVStream* stream) {
    const AVCodecParameters* parameters = stream->codecpar;
    json out = json::object();
    out["index"] = stream->index;
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id)) {
        out["codec_name"] = descriptor->name;
        putText(out, "codec_long_name", descriptor->long_name);
    }
    // A profile is text either way: its name where the codec has one, otherwise its number unless
    // it is unknown.
    if (const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile))
        out["profile"] = profile;
    else if (parameters->profile != FF_PROFILE_UNKNOWN)
        out["profile"] = formatInteger(parameters->profile);
    putText(out, "codec_type", av_get_media_type_string(parameters->codec_type));

    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
        out["width"] = parameters->width;
        out["height"] = parameters->height;
        out["has_b_frames"] = parameters->video_delay;
        // Weighs the container's ratio against the codec's; a zero numerator means that neither is
        // known.
        const AVRational aspect = av_guess_sample_aspect_ratio(context, stream, nullptr);
        if (aspect.num) out["sample_aspect_ratio"] = fraction(aspect, ':');
        putText(out, "pix_fmt", av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format)));
        out["level"] = parameters->level;
        putColor(out, "color_range", parameters->color_range, AVCOL_RANGE_UNSPECIFIED, av_color_range_name);
        putColor(out, "color_space", parameters->color_space, AVCOL_SPC_UNSPECIFIED, av_color_space_name);
        putColor(out, "color_transfer", parameters->color_trc, AVCOL_TRC_UNSPECIFIED, av_color_transfer_name);
        putColor(out, "color_primaries", parameters->color_primaries, AVCOL_PRI_UNSPECIFIED, av_color_primaries_name);
        putText(out, "field_order", fieldOrderName(parameters->field_order));
    } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
        putText(out, "sample_fmt", av_get_sample_fmt_name(static_cast<AVSampleFormat>(parameters->format)));
        // Text, whereas the channel count below is a number; readers of the description depend on
        // each kind.
        out["sample_rate"] = formatInteger(parameters->sample_rate);
        out["channels"] = parameters->ch_layout.nb_channels;
        // An unspecified order carries a channel count but no speaker positions, so there is no
        // layout to name.
        if (parameters->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            std::array<char, 128> layout{};
            if (av_channel_layout_describe(&parameters->ch_layout, layout.data(), layout.size()) >= 0)
                out["channel_layout"] = layout.data();
        }
        // Zero for codecs whose samples have no fixed size, such as most compressed ones.
        out["bits_per_sample"] = av_get_bits_per_sample(parameters->codec_id);
    }

    out["r_frame_rate"] = fraction(stream->r_frame_rate, '/');
    out["avg_frame_rate"] = fraction(stream->avg_frame_rate, '/');
    out["time_base"] = fraction(stream->time_base, '/');
    // The start and the duration are each given twice, as raw ticks and as seconds: 3000 ticks at
    // 1/90000 are also "0.033333".
    if (stream->start_time != AV_NOPTS_VALUE) out["start_pts"] = stream->start_time;
    putTime(out, "start_time", stream->start_time, stream->time_base);
    if (stream->duration != AV_NOPTS_VALUE) out["duration_ts"] = stream->duration;
    putTime(out, "duration", stream->duration, stream->time_base);
    if (parameters->bit_rate > 0) out["bit_rate"] = formatInteger(parameters->bit_rate);
    if (parameters->bits_per_raw_sample > 0)
        out["bits_per_raw_sample"] = formatInteger(parameters->bits_per_raw_sample);
    // Zero means that the container does not state the count.
    if (stream->nb_frames) out["nb_frames"] = formatInteger(stream->nb_frames);
    out["disposition"] = dispositionOf(stream->disposition);
    if (stream->metadata) out["tags"] = tagsOf(stream->metadata);

    // The matrix is nine 32-bit integers, 36 bytes; shorter side data is ignored, as reading the
    // angle would run past its end.
    std::size_t size = 0;
    if (const auto* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(std::int32_t)) {
        // A degenerate matrix gives NaN, which must not be cast to an integer, so it counts as no
        // rotation.
        const double rotation = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
        json entry = {{"side_data_type", "Display Matrix"}};
        // ffprobe writes the angle as a whole number, cut towards zero.
        entry["rotation"] = std::isfinite(rotation) ? static_cast<std::int64_t>(rotation) : 0;
        out["side_data_list"] = json::array({entry});
    }
    return out;
}

// The letters of FFmpeg's stream specifiers, which selectStream() compares with; attachments take
// "t" because "a" means audio.
std::string_view mediaTypeLetter(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "v";
    case AVMEDIA_TYPE_AUDIO: return "a";
    case AVMEDIA_TYPE_SUBTITLE: return "s";
    case AVMEDIA_TYPE_DATA: return "d";
    case AVMEDIA_TYPE_ATTACHMENT: return "t";
    default: return "";
    }
}

// MP4, QuickTime and their kin: the movie header states every stream's
// timing, which no reading of packets changes.
bool isMovieFormat(const AVInputFormat* format) {
    // The demuxer's name joins the whole family in one string, so its beginning is enough to tell
    // it.
    return std::string_view(format->name).starts_with("mov,mp4");
}

// The video streams whose pictures are not read (cover pictures aside) while
// the streams' facts are found. Each whose pixel format the container leaves
// to its pictures holds a stand-in for it meanwhile, so that its decoder is
// not opened (for a large video, that costs a fresh process more than the
// rest of the opening), and none again after.
class PicturesSkipped {
public:
    // Must run after the container is opened, when its streams exist, and before their facts are
    // searched for. It notes which streams it changed so that the destructor restores only those.
    explicit PicturesSkipped(AVFormatContext* context) : context_(context) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            AVStream* stream = context->streams[i];
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            stream->discard = AVDISCARD_ALL;
            if (stream->codecpar->format == AV_PIX_FMT_NONE) {
                stream->codecpar->format = AV_PIX_FMT_YUV420P;
                standIns_.push_back(i);
            }
            skipped_.push_back(i);
        }
    }
    ~PicturesSkipped() {
        if (!context_) return;
        for (unsigned i : skipped_) context_->streams[i]->discard = AVDISCARD_DEFAULT;
        for (unsigned i : standIns_) context_->streams[i]->codecpar->format = AV_PIX_FMT_NONE;
    }
    PicturesSkipped(const PicturesSkipped&) = delete;
    PicturesSkipped& operator=(const PicturesSkipped&) = delete;

    // The context was freed.
    void forget() { context_ = nullptr; }

private:
    // Not owned; null once forget() was called, which makes the destructor do nothing.
    AVFormatContext* context_;
    std::vector<unsigned> skipped_;
    std::vector<unsigned> standIns_;
};

}  // namespace

// A comma-separated list of the demuxers a file may be opened with, built on the first call and
// kept. The constructor passes it on as the format whitelist.
const std::string& readableMediaFormats() {
    static const std::string formats = [] {
        std::string list;
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            // A name may join several ("matroska,webm").
            std::string_view names = format->name;
            while (!names.empty()) {
                const std::string_view name = names.substr(0, names.find(','));
                // Drops the name and its comma. The last name has no comma, so for "webm" the
                // smaller of 4 and 5 is taken and the loop ends.
                names.remove_prefix(std::min(names.size(), name.size() + 1));
                if (name.empty() || std::ranges::find(kListFormats, name) != kListFormats.end()) continue;
                if (!list.empty()) list += ',';
                list += name;
            }
        }
        return list;
    }();
    return formats;
}

// Does the work that would otherwise fall on the first file: the settings, the format list, the
// codecs' own data and the first opening of two decoders. Nothing is returned, and a failure here
// only loses the head start.
void prepareMediaReading() {
    setUpLibraries();
    readableMediaFormats();
    // The first look at the codecs readies every codec's own data.
    void* state = nullptr;
    while (av_codec_iterate(&state)) {
    }
    // The contexts are freed at once; what remains is the static tables that a decoder's first
    // opening fills and later ones share. Freeing accepts a null context, so a missing decoder
    // needs no branch.
    for (const AVCodecID id : {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3}) {
        const AVCodec* decoder = avcodec_find_decoder(id);
        AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (context) avcodec_open2(context, decoder, nullptr);
        avcodec_free_context(&context);
    }
}

// The destructor does not run when a constructor throws, so each failing step below releases what
// is open by then. Where a read may have been interrupted, checkCancelled() comes before the
// throw, so that a cancelled job is not reported as an unreadable file.
MediaInput::MediaInput(const std::filesystem::path& file, const ProcessCancellation* cancellation, Reading reading)
    : cancellation_(cancellation) {
    setUpLibraries();
    checkCancelled();
    // The name tells the demuxers a file's extension; a "%" in it would make
    // the image demuxer read it as a numbered sequence of other files.
    std::string url = "file:" + file.string();
    // Only the name shown to the demuxers changes: "a%03d.png" becomes "a_03d.png", while the
    // bytes are opened below by the real path.
    std::replace(url.begin(), url.end(), '%', '_');
    // The libraries keep this pointer for as long as the file is open, so the object must stay at
    // its address.
    const AVIOInterruptCB interrupt{&MediaInput::interrupted, this};

    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    // Opened here rather than by the demuxer, since url may no longer name the real file.
    const int opened = avio_open2(&io, ("file:" + file.string()).c_str(), AVIO_FLAG_READ, &interrupt, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0) {
        checkCancelled();
        throw ConversionFailure::invalid(kUnreadable);
    }
    context_ = avformat_alloc_context();
    // Running out of memory says nothing about the file, hence an engine failure and not an
    // invalid input.
    if (!context_) {
        avio_closep(&io);
        throw ConversionFailure::engine(kUnreadable);
    }
    context_->pb = io;
    // Marks the byte stream as the caller's: closing the context leaves it open, so each way out
    // closes io itself.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->interrupt_callback = interrupt;

    // Probed as opening would, so that a list format is refused by its name
    // before it reads anything it names.
    const AVInputFormat* format = nullptr;
    // The probed bytes are kept and the stream rewound, so the opening below still reads from the
    // start.
    if (av_probe_input_buffer2(io, &format, url.c_str(), context_, 0, 0) < 0 || !format) {
        avformat_free_context(context_);
        context_ = nullptr;
        avio_closep(&io);
        checkCancelled();
        throw ConversionFailure::invalid(kUnreadable);
    }
    std::string_view names = format->name;
    // No demuxer has been opened at this point, so freeing the context is enough and nothing named
    // in the list was touched.
    for (std::string_view listFormat : kListFormats)
        if (names == listFormat) {
            avformat_free_context(context_);
            context_ = nullptr;
            avio_closep(&io);
            throw ConversionFailure::invalid(kPlaylistRefusal);
        }

    AVDictionary* options = nullptr;
    // The chosen format is checked against this list once more on opening, and the protocol limit
    // keeps the demuxer to local files.
    av_dict_set(&options, "format_whitelist", readableMediaFormats().c_str(), 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure the context is freed and the pointer cleared.
    const int result = avformat_open_input(&context_, url.c_str(), format, &options);
    av_dict_free(&options);
    // Declared outside the condition so that it lasts through the search for stream facts; it
    // restores the streams when the constructor ends.
    std::optional<PicturesSkipped> skipped;
    if (result >= 0 && reading == Reading::forAudio && isMovieFormat(context_->iformat)) skipped.emplace(context_);
    // A failed opening has already cleared context_, while a failed search leaves it open to be
    // closed here. forget() has to come first, or the destructor of skipped would write to freed
    // streams as the exception leaves.
    if (result < 0 || avformat_find_stream_info(context_, nullptr) < 0) {
        if (skipped) skipped->forget();
        if (context_) avformat_close_input(&context_);
        avio_closep(&io);
        checkCancelled();
        throw ConversionFailure::invalid(kUnreadable);
    }
}

MediaInput::~MediaInput() {
    if (!context_) return;
    // Fetched before the context goes, because closing frees the context but not this stream.
    AVIOContext* io = context_->pb;
    avformat_close_input(&context_);
    avio_closep(&io);
}

// Called by the libraries while they wait or read; 1 makes the current call fail. It only reports,
// as an exception must not pass through C code; the method that sees the failure calls
// checkCancelled().
int MediaInput::interrupted(void* input) {
    const auto* self = static_cast<const MediaInput*>(input);
    return self->cancellation_ && self->cancellation_->isCancelled() ? 1 : 0;
}

void MediaInput::checkCancelled() const {
    if (cancellation_) cancellation_->check();
}

// Uses only what the constructor found, so it reads no packets and does not move the reading
// position.
json MediaInput::description() const {
    json out = json::object();
    json streams = json::array();
    for (unsigned i = 0; i < context_->nb_streams; ++i) streams.push_back(streamOf(context_, context_->streams[i]));
    out["streams"] = std::move(streams);

    json chapters = json::array();
    for (unsigned i = 0; i < context_->nb_chapters; ++i) {
        const AVChapter* chapter = context_->chapters[i];
        json entry = {{"id", chapter->id},
                      {"time_base", fraction(chapter->time_base, '/')},
                      {"start", chapter->start},
                      {"end", chapter->end}};
        putTime(entry, "start_time", chapter->start, chapter->time_base);
        putTime(entry, "end_time", chapter->end, chapter->time_base);
        if (chapter->metadata) entry["tags"] = tagsOf(chapter->metadata);
        chapters.push_back(std::move(entry));
    }
    out["chapters"] = std::move(chapters);

    json format = json::object();
    // The name given to the demuxers, with its "file:" prefix and each "%" replaced, so it is not
    // a path to open.
    format["filename"] = context_->url ? context_->url : "";
    format["nb_streams"] = context_->nb_streams;
    format["nb_programs"] = context_->nb_programs;
    format["format_name"] = context_->iformat->name;
    putText(format, "format_long_name", context_->iformat->long_name);
    // Times of the whole file count in microseconds, unlike those of a stream: 2500000 becomes
    // "2.500000".
    putTime(format, "start_time", context_->start_time, AVRational{1, AV_TIME_BASE});
    putTime(format, "duration", context_->duration, AVRational{1, AV_TIME_BASE});
    // A negative answer means that the size is unknown.
    if (const std::int64_t size = avio_size(context_->pb); size >= 0) format["size"] = formatInteger(size);
    if (context_->bit_rate > 0) format["bit_rate"] = formatInteger(context_->bit_rate);
    format["probe_score"] = context_->probe_score;
    if (context_->metadata) format["tags"] = tagsOf(context_->metadata);
    out["format"] = std::move(format);
    return out;
}

// Takes a plain index such as "2", or a letter and a position among the streams of that type.
// Anything malformed or out of range gives no stream rather than an exception.
std::optional<int> MediaInput::selectStream(const std::string& specifier) const {
    const auto colon = specifier.find(':');
    if (colon == std::string::npos) {
        const auto index = parseInteger(specifier);
        if (!index || *index < 0 || *index >= context_->nb_streams) return std::nullopt;
        return static_cast<int>(*index);
    }
    const std::string_view letter = std::string_view(specifier).substr(0, colon);
    const auto position = parseInteger(std::string_view(specifier).substr(colon + 1));
    if (!position || *position < 0) return std::nullopt;
    // Counts matching streams only: with video, audio, audio, "a:1" passes index 1 at count 0 and
    // returns index 2.
    long long seen = 0;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        if (mediaTypeLetter(context_->streams[i]->codecpar->codec_type) != letter) continue;
        if (seen++ == *position) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Reads on from the current position to the end, so a second scan of the same input does not start
// over. The handler may throw to stop; the packet is freed and the exception goes on to the
// caller.
void MediaInput::scanPackets(std::optional<int> stream, const MediaReader::PacketHandler& handler) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw ConversionFailure::engine(kUnreadable);
    try {
        while (true) {
            const int read = av_read_frame(context_, packet);
            // Both the end and a read error land here. Unless the job was cancelled, an error ends
            // the scan quietly with the packets handed over so far.
            if (read < 0) {
                checkCancelled();
                break;
            }
            if (!stream || packet->stream_index == *stream) {
                // Without a chosen stream, packets of several streams mix, so each is converted
                // with its own stream's base.
                const AVRational base = context_->streams[packet->stream_index]->time_base;
                MediaPacket entry;
                entry.stream = packet->stream_index;
                if (packet->pts != AV_NOPTS_VALUE) entry.ticks = packet->pts;
                if (packet->pts != AV_NOPTS_VALUE) entry.time = static_cast<double>(packet->pts) * av_q2d(base);
                // Zero stands for an unknown duration, so the field stays unset.
                if (packet->duration != 0) entry.duration = static_cast<double>(packet->duration) * av_q2d(base);
                handler(entry);
            }
            // Releases the packet's data before the next read fills the same packet.
            av_packet_unref(packet);
        }
    } catch (...) {
        av_packet_free(&packet);
        throw;
    }
    av_packet_free(&packet);
}

// Collects the distinct presentation stamps of the first video stream that is not a cover picture,
// in rising order. The list is empty without such a stream, in a format whose stamps may jump, or
// when a packet of it has no stamp. It expects an input from which no packets were read yet.
VideoFrameStamps MediaInput::videoFrameStamps() {
    VideoFrameStamps stamps;
    int video = -1;
    for (unsigned i = 0; i < context_->nb_streams && video < 0; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = static_cast<int>(i);
    }
    if (video < 0 || (context_->iformat->flags & AVFMT_TS_DISCONT)) return stamps;
    // The demuxer then skips the other streams' packets. They stay discarded on this input, so a
    // later scan of it would miss them.
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        if (static_cast<int>(i) != video) context_->streams[i]->discard = AVDISCARD_ALL;
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw ConversionFailure::engine(kUnreadable);
    // One unstamped packet ends the reading: a list with a gap would give later frames the wrong
    // position.
    bool stamped = true;
    const bool seeksToStamps = context_->iformat->flags & AVFMT_SEEK_TO_PTS;
    std::optional<std::int64_t> keyframe;  // the last one read
    try {
        while (stamped) {
            const int read = av_read_frame(context_, packet);
            if (read < 0) {
                checkCancelled();
                // Any error but a regular end means that the stamps stop before the video does.
                stamps.cutShort = read != AVERROR_EOF;
                break;
            }
            if (packet->stream_index == video) {
                stamped = packet->pts != AV_NOPTS_VALUE;
                // Packets come in decoding order. After a keyframe at 3000, a packet at 2000
                // counts as leading and one at 4000 does not. An unstamped keyframe does no harm
                // here, since the loop ends with it.
                if (packet->flags & AV_PKT_FLAG_KEY) keyframe = packet->pts;
                // A packet an edit list leaves out is decoded but never
                // shown. Where a seek lands on the keyframe decoded before a
                // time (MP4, MOV), a frame decoded after a keyframe but shown
                // before it (an open group of pictures) is never shown after
                // a seek: no time has it for its frame.
                const bool leading = seeksToStamps && !(packet->flags & AV_PKT_FLAG_KEY) && keyframe &&
                                     packet->pts < *keyframe;
                if (stamped && !leading && !(packet->flags & AV_PKT_FLAG_DISCARD))
                    stamps.ticks.push_back(packet->pts);
            }
            av_packet_unref(packet);
        }
    } catch (...) {
        av_packet_free(&packet);
        throw;
    }
    av_packet_free(&packet);
    if (!stamped) return {};
    // An index (MP4, MOV) that places frames past the file's end tells a
    // file cut short, whose reading may simply end there.
    const std::int64_t size = avio_size(context_->pb);
    AVStream* stream = context_->streams[video];
    // Goes from the last entry, likely the farthest into the file, and stops at the first hit: in
    // a file of 1000 bytes, a frame of 200 at 900 ends at 1100. An unknown size skips the check.
    for (int i = avformat_index_get_entries_count(stream) - 1; i >= 0 && size > 0 && !stamps.cutShort; --i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        stamps.cutShort = entry->pos + entry->size > size;
    }
    // Reordered frames arrive as, say, 0, 3, 1, 2; sorting gives the order of showing and also
    // brings equal stamps together, which unique() needs to drop them.
    std::ranges::sort(stamps.ticks);
    stamps.ticks.erase(std::unique(stamps.ticks.begin(), stamps.ticks.end()), stamps.ticks.end());
    return stamps;
}

}  // namespace tamarindle

/*
 * Turns one media file into another by building ffmpeg argument lists and running them, and
 * returns the notices that tell the user what was changed or lost. A run probes the source,
 * refuses what cannot be converted, takes the audio, GIF or video road by the target, and then
 * probes the output to check it. The roads share the source's probe and the growing list of
 * notices, so the probe has to be stored before any other step, and the check has to come after
 * the encoder has written the output. The video road first tries to copy the streams as they are
 * and encodes them only when that is impossible or fails.
 */
#include "engines/media/MediaConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "engines/image/ImageEngine.h"
#include "engines/media/DecodedLength.h"
#include "engines/media/EncoderArguments.h"
#include "engines/media/HDRToneMap.h"
#include "engines/media/MediaProbe.h"
#include "engines/media/RunEncoder.h"
#include "platform/image/Completeness.h"
#include "platform/image/ImageSource.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

void append(ArgumentList& list, const ArgumentList& more) { list.insert(list.end(), more.begin(), more.end()); }

// The separator is written only once some text exists, so {"a", "b"} with "," gives "a,b" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string number(std::int64_t value) { return formatInteger(value); }

// Only the four interlaced field orders count; an empty or unknown order is treated as
// progressive, so such a stream gets no deinterlacer.
bool isInterlaced(const MediaStream& stream) {
    const std::string& order = stream.fieldOrder;
    return order == "tt" || order == "bb" || order == "tb" || order == "bt";
}

// send_frame gives one frame out for each frame in, so the frame rate stays as it was, and
// deint=interlaced leaves alone the frames that are not flagged as interlaced.
constexpr const char* deinterlaceFilter = "bwdif=mode=send_frame:parity=auto:deint=interlaced";

// The language tag as a language name in the user's language ("eng" becomes
// "English"); the tag itself when there is no name for it.
std::string languageName(const std::string& tag) {
    const icu::Locale language = icu::Locale::createCanonical(tag.c_str());
    icu::UnicodeString name;
    language.getDisplayLanguage(icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() ? tag : text;
}

// Changes ASCII letters only, whatever the locale. Taking each char as unsigned keeps the bytes of
// multi-byte characters out of the a to z range, so they pass through unchanged.
std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
    return text;
}

// The codec's name for a notice: "PCM S24LE", "OPUS".
std::string codecDisplayName(const std::string& codec) {
    std::string name = upperCased(codec);
    // Each replacement removes the underscore that was searched for, so the search cannot find the
    // same place again and the loop ends.
    for (std::size_t at; (at = name.find("PCM_")) != std::string::npos;) name.replace(at, 4, "PCM ");
    return name;
}

// The work of one MediaConversion::run: the source's probe and the notices.
class Conversion {
public:
    explicit Conversion(const MediaConversion& record) : c_(record) {}

    // Moves the notices out at the end, so one object serves one run.
    std::vector<std::string> run() {
        // Audio made of a video needs nothing of its pictures.
        const bool audioTarget = c_.target.category() == "Audio";
        probe_ = withHeldLengths(MediaProbe(audioTarget ? c_.runner.probeForAudio(c_.source, c_.workspace)
                                                        : c_.runner.probe(c_.source, c_.workspace)),
                                 c_.runner, c_.source, c_.workspace);
        // A file with only cover art or subtitles can stop here too: the later roads count on a
        // video stream or at least one audio track.
        if (!probe_.firstVideoStream() && probe_.audioStreams().empty())
            throw ConversionFailure::invalid("This file has no audio or video that can be converted.");
        // ffmpeg converts the frames before a GIF's data end without a word:
        // such a GIF is refused as every road refuses an image cut short.
        if (probe_.formatName == "gif" && !image::isCompleteGIFFile(c_.source)) throw ImageEngine::incompleteFailure();
        if (probe_.formatName == "gif") refuseOversizedGIF();
        if (c_.target.category() == "Audio")
            convertToAudio();
        else if (c_.target == FileFormat::gif)
            convertToGIF();
        else
            convertToVideo();
        // Has to follow the conversion, because it probes the finished output and also reads the
        // notices gathered so far before it may add one more.
        verifyDecodedLength();
        return std::move(notices_);
    }

private:
    std::string targetName() const { return c_.target.displayName(); }

    // A GIF is an image: one whose screen is larger than any image the
    // program reads is refused as such, before the encoder refuses its size
    // (ffmpeg states none for it).
    void refuseOversizedGIF() const {
        const auto gif = image::ImageSource::open(c_.source);
        const image::FrameInfo* screen = gif ? gif->frameInfo(0) : nullptr;
        // A file that cannot be opened here, or has no first frame, is not refused by this check
        // and goes on to the encoder.
        if (!screen) return;
        const std::int64_t w = screen->width;
        const std::int64_t h = screen->height;
        // Either limit is enough to refuse the file: the longer side, or the area, which is
        // computed in double.
        if (std::max(w, h) > ImageEngine::maxSide ||
            static_cast<double>(w) * static_cast<double>(h) > ImageEngine::maxPixels)
            throw ImageEngine::dimensionsFailure(w, h);
    }

    // MP4, M4A and MOV share the QuickTime kind of metadata, so they are told apart from the other
    // targets here. The audio road passes false for rewrite; the video road passes true unless the
    // target is Matroska.
    ArgumentList metadataArguments(bool rewrite) const {
        const bool quickTimeTarget =
            c_.target == FileFormat::m4a || c_.target == FileFormat::mp4 || c_.target == FileFormat::mov;
        return containerArguments(probe_, c_.settings.preserveMetadata, rewrite, quickTimeTarget);
    }

    // Progress is measured against the source's duration. readingFirst stays 0 except for a GIF,
    // which passes the source's size in bytes because the whole file is read before any frame
    // comes out.
    void encode(const ArgumentList& arguments, std::uint64_t readingFirst = 0) const {
        runEncoder(c_.runner, arguments, c_.output, c_.workspace, c_.progress, probe_.duration, readingFirst);
    }

    // The argument list grows in the order ffmpeg reads it: the input, the chosen track, then a
    // plain copy or the codec with its filters, then cover art and metadata. What follows "-i"
    // applies to the output, so these options must not be moved before it.
    void convertToAudio() {
        const std::optional<MediaStream> chosen = probe_.chosenAudioStream(c_.settings.audioTrack);
        if (!chosen) throw ConversionFailure::invalid("This file has no audio track to convert.");
        const MediaStream& stream = *chosen;
        const std::size_t audioCount = probe_.audioStreams().size();
        // Only one track can be kept. With three tracks and an "eng" tag the notice names English
        // and "2 other tracks were"; with two tracks it says "1 other track was". A missing or
        // empty tag reads as "default".
        if (audioCount >= 2) {
            const std::size_t others = audioCount - 1;
            const auto tag = stream.tags.find("language");
            const std::string language =
                tag == stream.tags.end() || tag->second.empty() ? "default" : languageName(tag->second);
            notices_.push_back("Converted the " + language + " audio track; " + number(std::int64_t(others)) +
                               " other track" + (others == 1 ? " was" : "s were") + " not included.");
        }

        ArgumentList arguments = {"-i", c_.source.string(), "-map", "0:" + number(stream.index)};
        // Only the audio of a video is copied, and only when its codec already fits the target. An
        // MP3 made from an MP3 is encoded again, so the chosen bitrate applies. ffmpeg cannot
        // filter a copied stream, which is why the filters are all built in the other branch.
        const bool copyable = c_.input.category() == "Video" &&
                              ((c_.target == FileFormat::mp3 && stream.codec == "mp3") ||
                               (c_.target == FileFormat::m4a && (stream.codec == "aac" || stream.codec == "alac")));
        if (copyable) {
            append(arguments, {"-c:a", "copy"});
        } else {
            std::vector<std::string> filters;
            switch (c_.target) {
            case FileFormat::mp3:
            case FileFormat::m4a:
                // M4A shares this case but keeps its channels; only MP3 is mixed down.
                // rematrix_maxval=1 scales the mix so that full-scale channels added together
                // cannot clip.
                if (c_.target == FileFormat::mp3 && stream.channels >= 3) {
                    filters.push_back("aresample=ochl=stereo:rematrix_maxval=1");
                    // The notice has to begin with "Mixed": verifyDecodedLength looks for that
                    // word to know that the lower channel count has already been explained.
                    notices_.push_back("Mixed " + number(stream.channels) +
                                       " channels down to stereo, because MP3 holds at most two channels.");
                }
                // No value means the rate is left as it is. The resampler goes after the downmix
                // in the chain, so it works on the mixed channels.
                if (const auto rate = nearestSampleRate(stream.sampleRate)) {
                    filters.push_back(resamplerFilter(*rate));
                    notices_.push_back("Resampled from " + rateText(stream.sampleRate) + " to " + rateText(*rate) +
                                       ", the closest rate " + targetName() + " supports.");
                }
                // MP3 gets the setting as the bitrate of the whole stream, 192 becoming "192k",
                // while for AAC it is first worked out for the stream's channels.
                if (c_.target == FileFormat::mp3)
                    append(arguments, {"-c:a", "libmp3lame", "-b:a", number(c_.settings.audioBitrate) + "k"});
                else
                    append(arguments, aacArguments(perChannelBitRate(c_.settings.audioBitrate, stream)));
                break;
            case FileFormat::aiff:
                // Checked before anything is encoded, so a recording that is too long fails at
                // once and not after a long run.
                checkAIFFSize(stream);
                append(arguments, audioCodecArguments(FileFormat::aiff, c_.settings.audioBitrate, stream));
                break;
            case FileFormat::flac: {
                if (stream.channels > 8)
                    throw ConversionFailure::invalid(
                        "FLAC holds at most 8 channels. Convert this file to WAV instead.");
                // The depth only chooses the notice here; the codec arguments added below set how
                // the samples are stored. Depths other than these three get no notice.
                const SampleDepth depth = sampleDepth(stream);
                if (depth == SampleDepth::float32 || depth == SampleDepth::float64)
                    notices_.push_back("FLAC stores whole-number samples, so the floating-point audio was saved as "
                                       "24-bit.");
                else if (depth == SampleDepth::int32)
                    notices_.push_back("The 32-bit audio was saved as 24-bit FLAC, the deepest FLAC that most players "
                                       "play.");
                append(arguments, audioCodecArguments(FileFormat::flac, c_.settings.audioBitrate, stream));
                append(arguments, {"-compression_level", number(c_.settings.compression)});
                break;
            }
            // Any target without a case of its own is encoded as WAV, so a new audio format needs
            // its own case above.
            default: append(arguments, audioCodecArguments(FileFormat::wav, c_.settings.audioBitrate, stream)); break;
            }
            // Encoder padding at the end of AAC audio is cut off at the
            // gapless length.
            if (stream.codec == "aac" && probe_.isMP4Family())
                if (const auto length = probe_.gaplessDuration(stream))
                    append(arguments, {"-t", formatSeconds(*length)});
            // The whole chain goes into a single "-af", because ffmpeg would let a second one
            // replace the first. Only the MP3 and M4A case fills the list.
            if (!filters.empty()) append(arguments, {"-af", joined(filters, ",")});
        }

        if (c_.settings.preserveMetadata) {
            // The cover is copied as a picture stream and marked attached_pic, so players show it
            // as artwork and not as a video track. With preserveMetadata off, the cover is not
            // mapped and no notice mentions it or the chapters.
            if (const auto cover = probe_.coverArtStream()) {
                if (c_.target == FileFormat::wav)
                    notices_.push_back("WAV files can’t hold cover art, so the artwork was left out.");
                else
                    append(arguments,
                           {"-map", "0:" + number(cover->index), "-c:v", "copy", "-disposition:v:0", "attached_pic"});
            }
            append(arguments, metadataArguments(false));
            if (probe_.chapterCount >= 1 && (c_.target == FileFormat::wav || c_.target == FileFormat::flac))
                notices_.push_back(targetName() + " files can’t hold chapters, so " + number(probe_.chapterCount) +
                                   " chapters were left out.");
        } else {
            append(arguments, metadataArguments(false));
        }
        // Writes the tags as ID3v2.3 in place of ffmpeg's default 2.4. It is set even when the
        // source's metadata is not kept.
        if (c_.target == FileFormat::mp3) append(arguments, {"-id3v2_version", "3"});
        encode(arguments);
    }

    // Estimates the size of the uncompressed samples. At 3 bytes a sample, stereo at 48000 Hz
    // takes 288,000 bytes a second, so the limit is reached after about 13,889 seconds, or some 3
    // hours 51 minutes. An unknown duration of 0 gives a size of 0 and passes.
    void checkAIFFSize(const MediaStream& stream) const {
        // Indexed by the value of SampleDepth, so the entries must stay in the order of that enum,
        // and a new depth needs an entry here.
        static constexpr double bytesPerSample[] = {2, 3, 4, 4, 8};
        const double bytes = bytesPerSample[std::size_t(sampleDepth(stream))];
        const double rate = double(std::max<std::int64_t>(stream.sampleRate, 1));
        const double channels = stream.channels < 2 ? 1.0 : double(stream.channels);
        if (bytes * probe_.duration * rate * channels > 4'000'000'000.0)
            throw ConversionFailure::invalid(
                "This recording is too long for AIFF, which is limited to 4 GB. Convert it to WAV or FLAC instead.");
    }

    // Builds one filter graph that prepares the frames, makes a palette from them and draws them
    // with it. The order of the filters matters: deinterlacing comes before scaling, which would
    // blend the lines of the two fields, and split comes last because its labels end the first
    // chain.
    void convertToGIF() {
        const std::optional<MediaStream> video = probe_.firstVideoStream();
        if (!video) throw ConversionFailure::invalid("This file has no video track.");
        std::vector<std::string> filters;
        if (isInterlaced(*video)) filters.push_back(deinterlaceFilter);
        // These are the two HDR transfer curves, PQ and HLG. A colour range other than "pc", even
        // an unknown one, is taken as limited range.
        if (video->colorTransfer == "smpte2084" || video->colorTransfer == "arib-std-b67") {
            const auto toneMap = makeHDRToneMapFilter(video->colorTransfer, video->colorRange == "pc" ? "pc" : "tv",
                                                      c_.workspace, false);
            filters.insert(filters.end(), toneMap.begin(), toneMap.end());
            notices_.push_back("The HDR video was tone-mapped to standard dynamic range, as GIF holds only 8-bit "
                               "colour.");
        }
        const std::int64_t fps = c_.settings.gifFPS > 0 ? c_.settings.gifFPS : 1;
        // Frames are dropped but never added: at a setting of 15, a source of 29.97 gets the
        // filter and one of 12 keeps its own rate. The 0.01 forgives rounding in the stated rate,
        // and a rate of 0 is unknown, so it is filtered too.
        if (video->nominalFrameRate == 0 || video->nominalFrameRate > double(fps) + 0.01)
            filters.push_back("fps=" + formatSignedSeconds(double(fps)));
        // The width is the displayed one, iw*sar, and is never enlarged. A 720x576 video with a
        // pixel aspect of 16:15 displays 768 wide; at a setting of 480 it becomes 480 by
        // 480*576/768 = 360. The pixels are then square, so setsar=1 records that. The quotes keep
        // the commas inside min() from ending the filter.
        const std::string width = number(std::max<std::int64_t>(c_.settings.gifWidth, 16));
        filters.push_back("scale=w='min(" + width + ",iw*sar)':h='min(" + width +
                          ",iw*sar)*ih/(iw*sar)':flags=lanczos");
        filters.push_back("setsar=1");
        filters.push_back("split[s0][s1]");
        // One copy of the frames feeds palettegen, which gives its palette only after the last
        // frame; the other copy waits for it in paletteuse.
        const std::string graph = "[0:" + number(video->index) + "]" + joined(filters, ",") +
                                  ";[s0]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p]" +
                                  ";[s1][p]paletteuse=dither=sierra2_4a:diff_mode=rectangle";
        ArgumentList arguments;
        // Placed before "-i" this names the decoder; after it, the same option would name the
        // encoder.
        if (video->codec == "av1") append(arguments, {"-c:v", "libdav1d"});
        append(arguments, {"-i", c_.source.string(), "-filter_complex", graph, "-an", "-loop", "0"});
        // The palette is made from every frame, so the first frame comes
        // out only once the whole source has been read.
        std::error_code unknown;
        // The error_code form does not throw, so a size that cannot be read becomes 0 and the
        // conversion still goes on.
        const std::uintmax_t size = fs::file_size(c_.source, unknown);
        encode(arguments, unknown ? 0 : size);
    }

    // Whatever is neither MOV nor MKV is handled as MP4.
    ContainerFamily family() const {
        if (c_.target == FileFormat::mov) return ContainerFamily::quickTime;
        if (c_.target == FileFormat::mkv) return ContainerFamily::matroska;
        return ContainerFamily::mp4;
    }

    // Tries the quick road first, copying the streams when no scaling is asked for, and falls back
    // to a full encode. A source without video goes to convertAudioOnlyToVideo.
    void convertToVideo() {
        const ContainerFamily family = this->family();
        const std::optional<MediaStream> video = probe_.firstVideoStream();
        if (!video) {
            convertAudioOnlyToVideo(family);
            return;
        }
        const std::int64_t maximumHeight = c_.settings.maximumHeight;
        // A quarter turn swaps the sides. A 1920x1080 video turned by 90, 270 or -90 degrees is
        // displayed 1920 high, so a limit of 1080 does scale it.
        const std::int64_t displayedHeight = std::abs(video->rotation) % 180 == 90 ? video->width : video->height;
        // A limit below 1 means none, and a video exactly at the limit is not scaled, which leaves
        // the stream copy open to it.
        const bool scaling = maximumHeight >= 1 && maximumHeight < displayedHeight;
        const bool rewrite = family != ContainerFamily::matroska;

        if (!scaling) {
            if (auto copy = streamCopyArguments(probe_, family, c_.settings.audioBitrate)) {
                // The copy's notices count only when the copy succeeds.
                const std::vector<std::string> before = notices_;
                audioCompatibilityNotices(family);
                subtitleDropNotice(family);
                ArgumentList arguments = {"-i", c_.source.string()};
                append(arguments, *copy);
                append(arguments, metadataArguments(rewrite));
                try {
                    encode(arguments);
                    return;
                } catch (const ConversionFailure& failure) {
                    // A cancelled copy has to end the run here; otherwise cancelling would start
                    // the much longer encode.
                    if (failure.isCancelled()) throw;
                }
                // The copy failed (a stream the container refuses, broken
                // timestamps): encode instead, into a fresh output.
                notices_ = before;
                // The failed copy may have left no file at all, so an error from the removal does
                // not matter.
                std::error_code ignored;
                fs::remove(c_.output, ignored);
            }
        }

        std::vector<std::string> filters;
        if (isInterlaced(*video)) {
            filters.push_back(deinterlaceFilter);
            notices_.push_back("The interlaced video was deinterlaced, as H.264 and HEVC files play back "
                               "progressively.");
        }
        // Inverting the colours, multiplying by alpha and inverting again gives 1 - a*(1 - c),
        // which is the colour laid over white. With a = 1 the colour c is unchanged, and with a =
        // 0 the result is 1, white. negate leaves the alpha plane alone by default, which this
        // depends on.
        if (video->codec == "gif") {
            // Transparent pixels go onto white, the size is padded to even
            // numbers with white, and the frames are tagged BT.709.
            filters.insert(filters.end(),
                           {"format=gbrap", "negate", "premultiply=inplace=1", "negate",
                            "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=white", "scale=out_color_matrix=bt709:out_range=tv",
                            "format=yuv420p",
                            "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv"});
            filters.push_back(gifFrameGridFilter(c_.runner, c_.source, c_.workspace, number(video->index)));
        } else {
            // ffmpeg turns the frames upright before this filter, so ih is the displayed height.
            // The -2 picks an even width that keeps the proportions: 1920x1080 at a limit of 720
            // becomes 1280x720.
            if (scaling)
                filters.push_back("scale=-2:'min(" + number(maximumHeight) + ",ih)':flags=lanczos");
            else if (video->width % 2 != 0 || video->height % 2 != 0)
                notices_.push_back("The odd frame size was trimmed by one pixel, as H.264 and HEVC need even "
                                   "dimensions.");
            // Runs for even sizes too, where it changes nothing. A width of 1921 becomes 1920, and
            // because the crop starts at 0:0 the lost column or row is at the right or bottom.
            // After scaling it also evens out an odd height limit.
            filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
            if (auto tag = colorTagFilter(*video)) filters.push_back(*tag);
        }
        const ArgumentList encoder =
            videoEncoderArguments(video, family, c_.settings.quality.videoQuality(), true);

        ArgumentList arguments;
        if (video->codec == "av1") append(arguments, {"-c:v", "libdav1d"});
        // Output streams follow the order of the "-map" options, so the picture comes first, then
        // the audio tracks, then the subtitles.
        append(arguments, {"-i", c_.source.string(), "-map", "0:" + number(video->index)});
        appendAudioStreams(arguments, family);
        audioCompatibilityNotices(family);
        append(arguments, subtitleArguments(probe_, family, 0));
        subtitleDropNotice(family);
        append(arguments, {"-vf", joined(filters, ",")});
        append(arguments, frameTimingArguments());
        append(arguments, encoder);
        append(arguments, metadataArguments(rewrite));
        encode(arguments);
    }

    // k counts the audio tracks of the output from 0 and is not the source's stream index. With
    // video at 0 and audio at 1 and 2, the maps are 0:1 and 0:2 while k is 0 and 1.
    void appendAudioStreams(ArgumentList& arguments, ContainerFamily family) const {
        int k = 0;
        for (const MediaStream& audio : probe_.audioStreams()) {
            append(arguments, {"-map", "0:" + number(audio.index)});
            append(arguments, audioStreamArguments(audioPlan(audio, family), k, audio, c_.settings.audioBitrate));
            ++k;
        }
    }

    // The result holds sound only. verifyDecodedLength accepts that, since it demands a picture
    // only when the source had one.
    void convertAudioOnlyToVideo(ContainerFamily family) {
        ArgumentList arguments = {"-i", c_.source.string()};
        appendAudioStreams(arguments, family);
        audioCompatibilityNotices(family);
        append(arguments, metadataArguments(family != ContainerFamily::matroska));
        encode(arguments);
    }

    // Tells what appendAudioStreams does to each track that cannot be copied, so its choice
    // between Apple Lossless and AAC must stay in step with audioPlan. Tracks that can be copied
    // get no notice.
    void audioCompatibilityNotices(ContainerFamily family) {
        for (const MediaStream& audio : probe_.audioStreams()) {
            if (canCopyAudio(audio.codec, family)) continue;
            const std::string name = codecDisplayName(audio.codec);
            if (audio.codec.starts_with("pcm_") || isLosslessAudioCodec(audio.codec))
                notices_.push_back("The " + name +
                                   " audio was converted to Apple Lossless (no quality loss) so most players can "
                                   "play it.");
            else
                notices_.push_back("The " + name + " audio was converted to AAC so most players can play it.");
        }
    }

    void subtitleDropNotice(ContainerFamily family) {
        std::int64_t dropped = 0;
        for (const MediaStream& subtitle : probe_.subtitleStreams()) {
            // Text subtitles are carried into every family, bitmap ones only into Matroska.
            const bool carried = isTextSubtitleCodec(subtitle.codec) ||
                                 (family == ContainerFamily::matroska && isBitmapSubtitleCodec(subtitle.codec));
            if (!carried) ++dropped;
        }
        if (dropped > 0)
            notices_.push_back(number(dropped) + " image-based subtitle track" + (dropped == 1 ? "" : "s") +
                               " can’t be stored in " + targetName() + " and " + (dropped == 1 ? "was" : "were") +
                               " left out.");
    }

    // Probes the finished output and throws when its picture is missing, its length is unknown or
    // it is too short. The length expected is that of the stream converted: the chosen audio
    // track, the first video stream for a GIF, or the whole file for a video.
    void verifyDecodedLength() {
        const MediaProbe result(c_.runner.probe(c_.output, c_.workspace));
        const bool audioTarget = c_.target.category() == "Audio";
        if (!audioTarget && probe_.firstVideoStream() && !result.firstVideoStream()) throw missingVideoFailure();
        std::optional<double> expected;
        if (audioTarget) {
            if (const auto stream = probe_.chosenAudioStream(c_.settings.audioTrack)) expected = stream->duration;
        } else if (c_.target == FileFormat::gif) {
            const auto video = probe_.firstVideoStream();
            if (!video) return;
            expected = video->duration;
        } else {
            expected = probe_.duration;
        }
        const double decoded = result.duration;
        // Sources of one second or less, or without a known length, are not compared.
        if (expected && *expected > 1.0) {
            // An output cut off before its end (a trailer that could not be
            // written) states no length: it is not a finished conversion.
            if (!(decoded > 0)) throw unreadableLengthFailure(*expected);
            // Without a frame count in its header an MP3's length is only an estimate from its
            // bitrate, so a shorter output would prove nothing.
            const bool comparable = probe_.formatName != "mp3" || hasMP3FrameCountHeader(c_.source);
            if (comparable && decodesShort(*expected, decoded)) throw decodedShortFailure(*expected, decoded);
        }
        if (!audioTarget) return;
        const auto sourceStream = probe_.chosenAudioStream(c_.settings.audioTrack);
        const auto outputStreams = result.audioStreams();
        if (!sourceStream || outputStreams.empty()) return;
        const std::int64_t outputChannels = outputStreams.front().channels;
        // Finds the downmix notice by its first word, so that a loss of channels is not reported
        // twice.
        const bool mixed = std::any_of(notices_.begin(), notices_.end(),
                                       [](const std::string& notice) { return notice.starts_with("Mixed"); });
        if (outputChannels < sourceStream->channels && !mixed)
            notices_.push_back(targetName() + " can’t hold this " + number(sourceStream->channels) +
                               "-channel layout, so it was saved with " + number(outputChannels) + " channels.");
    }

    // Only a reference, so the record must outlive this object.
    const MediaConversion& c_;
    MediaProbe probe_;
    std::vector<std::string> notices_;
};

}  // namespace

// A fresh Conversion for each call keeps the probe and notices of one run out of the next.
std::vector<std::string> MediaConversion::run() const { return Conversion(*this).run(); }

// Whole kilohertz are written without decimals, 48000 as "48 kHz". Others are rounded to three
// digits with trailing zeros dropped: 44100 gives "44.1 kHz" and 11025 gives "11 kHz".
std::string rateText(std::int64_t hertz) {
    const double kilohertz = double(hertz) / 1000;
    if (kilohertz == std::trunc(kilohertz)) return number(std::int64_t(kilohertz)) + " kHz";
    // Three significant digits, as printf's "%.3g" writes them in the C locale.
    char buffer[32];
    // Three digits always fit in the 32 characters, so the error code is not looked at; to_chars
    // writes no closing zero, so the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, kilohertz, std::chars_format::general, 3);
    return std::string(buffer, result.ptr) + " kHz";
}

}  // namespace tamarindle

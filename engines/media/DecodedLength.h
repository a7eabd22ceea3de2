#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/media/MediaProbe.h"

// The shared rule by which an encoder's output counts as decoded short (a
// damaged source often converts "successfully" into a file that stops
// early), and the lengths it is measured against where a header cannot be
// trusted: those that a file's packets really cover.
namespace tamarindle {

// Whether the first 256 KiB of the MP3 file hold a frame-count header
// ("Xing", "Info" or "VBRI"). Without one the probed length of an MP3 is only
// an estimate from its bit rate and cannot be compared. A file that cannot be
// opened has none; a read error counts as no bytes.
bool hasMP3FrameCountHeader(const std::filesystem::path& file);

// Whether `decoded` seconds fall short of `expected` by more than the
// allowance: 5 % of the expected length, at least half a second.
bool decodesShort(double expected, double decoded);

// The failure of an output that decodes short, with both lengths in the
// details ("Expected 600.000 s, decoded 540.000 s.").
ConversionFailure decodedShortFailure(double expected, double decoded);

// The same failure for an output whose length cannot be read at all: a file
// cut off before its end (a container whose index or trailer never got
// written) states none ("Expected 600.000 s; the output's length could not
// be read.").
ConversionFailure unreadableLengthFailure(double expected);

// The same failure for an output that should hold the picture but holds no
// video stream: a source none of whose frames could be decoded converts
// "successfully" into a file with nothing in it.
ConversionFailure missingVideoFailure();

// Whether the file is an MP4 or QuickTime movie written in fragments: its
// movie box announces them ("mvex"). Such a header is written before the
// fragments, so the lengths in it may be anything; recorders that cannot
// know them write all ones there. A file that cannot be read is not one.
bool isFragmentedMovie(const std::filesystem::path& file);

// The probe of the file with the lengths of a fragmented movie taken from
// what its packets really cover: each stream's from its first packet to the
// end of its last, the file's over all of them. The probe of any other file
// comes back as it is, without a scan. Fails as the runner does.
MediaProbe withHeldLengths(MediaProbe probe, const EngineRunner& runner, const std::filesystem::path& file,
                           const std::filesystem::path& folder);

// The seconds that the packets of one stream ("v:0", "a:0", an index) of the
// file cover, from the start of the file (or the earliest packet, when that
// is earlier) to the end of the latest; 0 when no packet has a time. Fails
// as the runner does.
double packetSpan(const EngineRunner& runner, const std::filesystem::path& file, const std::filesystem::path& folder,
                  const std::string& streamSelector);

// The "fps" filter that puts the frames of an animated GIF's stream (an
// index) on the coarsest grid of whole centiseconds that holds every frame's
// start and delay ("fps=100/20" for frames of 0.2 s and 2.2 s). The encoders
// keep no frame's own duration, so without it the last frame would be shown
// only as long as a guess from the frame rate; the filter repeats frames
// only where a delay spans several steps of the grid, and ends the video
// after the last frame's own delay. Fails as the runner does.
std::string gifFrameGridFilter(const EngineRunner& runner, const std::filesystem::path& file,
                               const std::filesystem::path& folder, const std::string& streamSelector);

}  // namespace tamarindle

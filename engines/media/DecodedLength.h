#pragma once

#include <filesystem>

#include "core/ConversionFailure.h"

// The shared rule by which an encoder's output counts as decoded short: a
// damaged source often converts "successfully" into a file that stops early.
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

}  // namespace tamarindle

#pragma once

namespace tamarindle::test {

// A first line for a stand-in ffprobe script: it answers "-demuxers", which
// the runner asks before its first probe, with a one-demuxer listing.
inline constexpr const char* demuxerListingLine =
    "case \" $* \" in *' -demuxers '*) printf ' --\\n D  matroska,webm  Matroska\\n'; exit 0;; esac\n";

}  // namespace tamarindle::test

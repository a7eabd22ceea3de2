#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engines/archive/ArchiveItem.h"

namespace tamarindle {

// Fills the start of the area with an entry's next bytes and returns their
// count; 0 means the data has ended. It may throw; destinations let its
// failures through unchanged. A destination uses it only during the call it
// was handed to. An empty function stands for "no reader".
using EntryReader = std::function<size_t(std::span<uint8_t> area)>;

// Where an archive transcode puts the entries it reads: extraction into a
// folder, or one of the archive writers. The operations are driven in this
// order of questions and calls by the transcoder; it never calls finish
// itself, its caller does after the last entry.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;

    // Whether a hard link is recorded as a link to an entry added before;
    // otherwise the transcoder adds it as a file with its target's data.
    virtual bool storesHardLinks() const = 0;

    // Takes one entry; files come with a reader, directories, symbolic links
    // and stored hard links without.
    virtual void add(const ArchiveItem& item, const EntryReader& reader) = 0;

    // Completes the destination after the last entry.
    virtual void finish() = 0;

    // Whether a file of unknown size (-1) is accepted and read to its end;
    // otherwise the transcoder spools it first to learn its exact size.
    virtual bool streamsDirectly() const = 0;

    // Whether entry data lands on the disk as it is, byte for byte (so that
    // a size known ahead is the room it takes).
    virtual bool writesDataAsIs() const { return false; }

    // Whether "__MACOSX" entries and AppleDouble data are wanted.
    virtual bool keepsMacOSXFolder() const = 0;

    // Takes the AppleDouble data belonging to the entry at target.
    virtual void addAppleDouble(const std::string& target, const EntryReader& reader) = 0;
};

}  // namespace tamarindle

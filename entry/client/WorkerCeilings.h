#pragma once

#include <cstdint>

#include "entry/client/WorkerEnd.h"

namespace tamarindle {

// How much memory (the data segment: what malloc and the libraries'
// allocations take) an engine worker may hold while it does one piece of
// work. Work that needs more fails with the too-large or damaged-file words
// of its kind instead of taking the machine's memory from everything else.
struct WorkerCeilings {
    // Room for the largest image a user can convert (150 megapixels, held at
    // 16 bits a channel while it is decoded, drawn and encoded).
    static constexpr std::int64_t imageRoom = std::int64_t{4} << 30;
    // An archive's headers and buffers: a real one needs a small part of
    // this; a declared count of millions of entries in a few bytes is what
    // needs more.
    static constexpr std::int64_t archiveRoom = std::int64_t{1} << 30;

    std::int64_t general = imageRoom;
    std::int64_t archives = archiveRoom;

    // Every job that may run at once gets an equal share of the machine's
    // memory, but never less than the room for the largest image; archives
    // get their own room (or the share, if it is smaller).
    static WorkerCeilings forMachine(std::int64_t physicalBytes, int jobsAtOnce);
    // The machine this process runs on, with the jobs the job center runs at
    // once on its processors; TAMARINDLE_MACHINE_MEMORY (bytes) stands for
    // its memory when set.
    static WorkerCeilings forThisMachine();

    std::int64_t forKind(WorkKind kind) const { return kind == WorkKind::archives ? archives : general; }
    // What no piece of work may go beyond.
    std::int64_t highest() const { return general > archives ? general : archives; }
};

}  // namespace tamarindle

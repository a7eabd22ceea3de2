/*
 * Looks paths up by linear probing and keeps their bytes in blocks that never move. An insert may
 * reallocate the slots, which invalidates flag pointers, while views of stored paths stay valid.
 * Nothing is ever removed, so a free slot ends a search.
 */
#include "engines/archive/PathTable.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tamarindle {

namespace {

constexpr size_t kBlockSize = 65'536;
constexpr size_t kFirstCapacity = 64;

// The top byte is used because the low bits already choose the slot; paths that meet in one slot
// share those.
uint8_t tagOf(size_t hash) { return static_cast<uint8_t>(hash >> (8 * (sizeof(size_t) - 1))); }

}  // namespace

// Returns the path's slot, or the free slot where it belongs. The mask needs a power-of-two
// capacity, and the loop ends only because some slot is free.
size_t PathTable::slotFor(std::string_view path, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint8_t tag = tagOf(hash);
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (!slot.bytes) return index;
        if (slot.tag == tag && std::string_view(slot.bytes, slot.length) == path) return index;
    }
}

const uint8_t* PathTable::find(std::string_view path) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[slotFor(path, std::hash<std::string_view>{}(path))];
    return slot.bytes ? &slot.flags : nullptr;
}

uint8_t* PathTable::find(std::string_view path) {
    return const_cast<uint8_t*>(static_cast<const PathTable&>(*this).find(path));
}

PathTable::Inserted PathTable::insert(std::string_view path) {
    if (path.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("path too long");
    // At most three quarters full, so that every probe ends soon.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t hash = std::hash<std::string_view>{}(path);
    Slot& slot = slots_[slotFor(path, hash)];
    if (!slot.bytes) {
        slot.bytes = store(path);
        slot.length = static_cast<uint32_t>(path.size());
        slot.tag = tagOf(hash);
        ++count_;
        return {&slot.flags, std::string_view(slot.bytes, slot.length), true};
    }
    return {&slot.flags, std::string_view(slot.bytes, slot.length), false};
}

void PathTable::forEach(const std::function<void(std::string_view, uint8_t)>& visit) const {
    for (const Slot& slot : slots_)
        if (slot.bytes) visit(std::string_view(slot.bytes, slot.length), slot.flags);
}

const char* PathTable::store(std::string_view path) {
    // Not nullptr, which would mark the slot as free.
    if (path.empty()) return "";
    // A long path gets a block of its own; the current block keeps its free
    // space for the paths after it.
    if (path.size() > kBlockSize / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(path.size()));
        std::memcpy(blocks_.back().get(), path.data(), path.size());
        return blocks_.back().get();
    }
    // What is left of the old block, less than 16 KiB, stays unused.
    if (path.size() > blockFree_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        current_ = blocks_.back().get();
        blockFree_ = kBlockSize;
    }
    char* at = current_ + (kBlockSize - blockFree_);
    std::memcpy(at, path.data(), path.size());
    blockFree_ -= path.size();
    return at;
}

// Capacity goes 64, 128, 256 and so on; 64 slots hold 48 paths, and the next insert doubles them.
// Slots are copied with their flags and still point to the same stored bytes.
void PathTable::grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstCapacity : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (!slot.bytes) continue;
        const std::string_view path(slot.bytes, slot.length);
        slots_[slotFor(path, std::hash<std::string_view>{}(path))] = slot;
    }
}

}  // namespace tamarindle

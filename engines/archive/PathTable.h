#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tamarindle {

// A set of paths, each with a few flag bits, kept compactly: the bytes of
// every path once, in large blocks, and an open-addressed table of 16-byte
// slots. A pass over an archive of hundreds of thousands of entries keeps
// its paths here, so what each one costs stays close to its own length.
class PathTable {
public:
    PathTable() = default;
    PathTable(const PathTable&) = delete;
    PathTable& operator=(const PathTable&) = delete;

    // The path's flags, or nullptr when it is absent. The pointer stays
    // valid until the next insert.
    const uint8_t* find(std::string_view path) const;
    uint8_t* find(std::string_view path);
    bool contains(std::string_view path) const { return find(path) != nullptr; }
    struct Inserted {
        uint8_t* flags;  // valid until the next insert
        std::string_view path;  // the table's own copy, valid as long as the table
        bool added;
    };
    // Adds the path with no flags unless it is there already.
    Inserted insert(std::string_view path);

    size_t size() const { return count_; }
    // Calls the visitor with every path, in no particular order.
    void forEach(const std::function<void(std::string_view path, uint8_t flags)>& visit) const;

private:
    struct Slot {
        const char* bytes = nullptr;  // nullptr: the slot is free
        uint32_t length = 0;
        uint8_t flags = 0;
        uint8_t tag = 0;  // the hash's top byte, to pass over most other paths unread
    };
    static_assert(sizeof(Slot) == 16);

    size_t slotFor(std::string_view path, size_t hash) const;
    const char* store(std::string_view path);
    void grow();

    std::vector<Slot> slots_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* current_ = nullptr;
    size_t blockFree_ = 0;
};

}  // namespace tamarindle

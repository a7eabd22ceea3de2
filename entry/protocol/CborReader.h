#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "entry/protocol/WorkerProtocolError.h"

namespace tamarindle {

// Reads the CBOR that an engine worker sends, as outside input: a worker that
// parsed a hostile file may be in another's hands. It takes the subset the
// worker's encoder writes (definite lengths, no tags) one item at a time,
// into whatever the caller builds: nothing is built that the caller did not
// ask for. Every item read or skipped counts against a budget, nesting is
// bounded and walked without recursion, and no length is believed beyond
// the bytes that are there, so what a message costs stays within a small
// multiple of its size. Anything else throws WorkerProtocolError.
class CborReader {
public:
    struct Limits {
        // Items of the message, whatever their nesting.
        std::size_t items = 250'000;
        // Lists and maps within each other, for what is skipped.
        std::size_t depth = 16;
    };

    explicit CborReader(std::span<const std::uint8_t> bytes) : CborReader(bytes, Limits{}) {}
    CborReader(std::span<const std::uint8_t> bytes, Limits limits);

    // The headers of a list and of a map: their number of items (of
    // entries), which `most` bounds.
    std::size_t list(std::size_t most, std::string_view what);
    std::size_t map(std::size_t most, std::string_view what);
    // A text string and a byte string of at most `most` bytes.
    std::string text(std::size_t most, std::string_view what);
    std::string bytes(std::size_t most, std::string_view what);
    // An integer in [least, most].
    std::int64_t integer(std::int64_t least, std::int64_t most, std::string_view what);
    // A finite number (written as an integer or a float) in [least, most].
    double number(double least, double most, std::string_view what);
    bool boolean(std::string_view what);
    // Takes a null when one comes next; whether it did.
    bool null();
    // Takes the next item whole, with whatever it holds: its bytes.
    std::span<const std::uint8_t> item();

    bool atEnd() const { return at_ == bytes_.size(); }
    // Fails unless every byte was read.
    void finish(std::string_view what) const;

    [[noreturn]] static void fail(std::string_view what, std::string_view problem);

private:
    struct Head {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint64_t argument = 0;
    };
    // The next item's head, counted against the budget.
    Head head(std::string_view what);
    Head expect(std::uint8_t major, std::string_view what, std::string_view kind);
    std::string_view take(std::uint64_t count, std::string_view what);
    std::size_t remaining() const { return bytes_.size() - at_; }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    Limits limits_;
    std::size_t items_ = 0;
};

}  // namespace tamarindle

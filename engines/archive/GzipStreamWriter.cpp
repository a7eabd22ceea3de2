/*
 * Streams one entry through a local gzip encoder into the output file. The add call must succeed
 * exactly once before finish, which only closes the file, because add has already written the gzip
 * trailer.
 */
#include "engines/archive/GzipStreamWriter.h"

#include <algorithm>

#include "core/ConversionFailure.h"
#include "engines/archive/GzipEncoder.h"
#include "engines/archive/WriterFailures.h"

namespace tamarindle {
namespace {

constexpr size_t bufferSize = 262144;

ConversionFailure notOneFileFailure() { return ConversionFailure::engine("A GZIP file holds exactly one file."); }

}  // namespace

GzipStreamWriter::GzipStreamWriter(const std::filesystem::path& url, int level)
    : output_(url), level_(std::clamp(level, 0, 9)), buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferSize)) {}

void GzipStreamWriter::add(const ArchiveItem& item, const EntryReader& reader) {
    if (item.kind != ArchiveItem::Kind::file || written_ || !reader) {
        throw notOneFileFailure();
    }
    // Set before any byte is written, so a failed add can't be repeated into the same output.
    written_ = true;
    GzipEncoder encoder(output_, level_, item.path, item.modified ? item.modified->seconds : 0, !item.modified);
    for (;;) {
        const size_t n = reader(std::span<uint8_t>(buffer_.get(), bufferSize));
        if (n == 0) {
            break;
        }
        encoder.write(std::span<const uint8_t>(buffer_.get(), n));
    }
    // The real length is known only after the data has been compressed. An unknown (negative) size
    // fails too, and no trailer is written.
    if (item.size < 0 || encoder.size() != static_cast<uint64_t>(item.size)) {
        throw entryChangedSizeFailure();
    }
    encoder.finish();
}

void GzipStreamWriter::finish() {
    if (!written_) {
        throw notOneFileFailure();
    }
    output_.close();
}

}  // namespace tamarindle

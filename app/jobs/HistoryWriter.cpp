/*
 * Saves the job history from a background thread that sleeps until write() leaves a list or the
 * destructor asks it to end. The thread takes the pending list, encodes the records not yet
 * encoded, assembles the document and passes it to the write callback, all without holding the
 * mutex. The mutex guards the pending list and the two flags, and one condition variable serves
 * both the thread and flush().
 */
#include "app/jobs/HistoryWriter.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>

namespace tamarindle {

namespace {

constexpr std::int64_t kVersion = 1;

}  // namespace

HistoryWriter::HistoryWriter(Encode encode, Write write)
    : encode_(std::move(encode)), write_(std::move(write)), thread_([this] { run(); }) {}

HistoryWriter::~HistoryWriter() {
    {
        // Set under the lock, or run() could test the flag just before the change and then sleep
        // through the notification.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HistoryWriter::write(Entries entries) {
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(entries);
    }
    changed_.notify_all();
}

void HistoryWriter::flush() {
    std::unique_lock lock(mutex_);
    // Both conditions are needed: during a write the pending list is already empty.
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void HistoryWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || ending_; });
        // What is pending is written before the thread ends.
        if (!pending_) return;
        Entries entries = std::move(*pending_);
        pending_.reset();
        // Raised under the same lock that empties pending_, so flush() cannot find both clear
        // before the write is done.
        writing_ = true;
        lock.unlock();
        writeOne(entries);
        // The entries go before the lock is taken again: the last reference
        // to one may free a large record.
        entries.clear();
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void HistoryWriter::writeOne(const Entries& entries) {
    std::vector<const std::string*> texts;
    texts.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry->record_) {
            entry->text_ = encode_(*entry->record_);
            entry->record_.reset();
        }
        // Points into the entry, which `entries` keeps alive until the document is assembled.
        texts.push_back(&entry->text_);
    }
    assemble(texts, document_);
    write_(document_);
}

void HistoryWriter::assemble(const std::vector<const std::string*>& records, std::string& document) {
    char version[24];
    const auto written = std::to_chars(std::begin(version), std::end(version), kVersion).ptr;
    std::string head = "{\"version\":" + std::string(version, written) + ",\"records\":[";
    // The 2 is for the closing "]}", and each record adds 1 for a comma. Two records of "{}" give
    // 24 + 2 + 3 + 3 = 32, one more than the 31 written.
    std::size_t size = head.size() + 2;
    for (const std::string* record : records) size += record->size() + 1;
    document.clear();
    // Room to grow, so that a few more jobs do not move it.
    if (document.capacity() < size) document.reserve(size + size / 4);
    document += head;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) document += ',';
        document += *records[i];
    }
    document += "]}";
}

}  // namespace tamarindle

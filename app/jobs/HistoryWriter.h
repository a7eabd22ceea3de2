#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/jobs/JobRecord.h"

namespace tamarindle {

// Writes the job history on a thread of its own, so that a save costs the
// main thread no more than handing over the list: the records are encoded,
// the document assembled and the file replaced here. A list handed over
// while another is written waits, and a newer one takes its place: however
// many lists come during a write, one write follows it, of the last.
class HistoryWriter {
public:
    // One job's record on its way to the file. The main thread makes it and
    // hands it over, and hands the same one over again for as long as the job
    // stays as it was; from then on only the writer's thread touches it,
    // which encodes the record once and keeps the text instead.
    class Entry {
    public:
        explicit Entry(JobRecord record) : record_(std::move(record)) {}

    private:
        friend class HistoryWriter;
        std::optional<JobRecord> record_;
        std::string text_;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    // Both are called on the writer's thread, one call at a time. `encode`
    // gives the record's compact JSON; `write` replaces the file with the
    // document and reports its own failures.
    using Encode = std::function<std::string(const JobRecord& record)>;
    using Write = std::function<void(std::string_view document)>;

    HistoryWriter(Encode encode, Write write);
    // Writes what was handed over and not written yet, then ends the thread.
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands the list over, newest job first, and returns at once.
    void write(Entries entries);
    // Returns once the last list handed over has been written (or its
    // write has failed).
    void flush();

    // {"version":1,"records":[...]} from the records' texts, as one dump
    // of the whole document would write it, into `document`: its memory is
    // kept for the next write, since a fresh buffer of a large history costs
    // a page fault per page, more than the rest of the write.
    static void assemble(const std::vector<const std::string*>& records, std::string& document);

private:
    void run();
    void writeOne(const Entries& entries);

    Encode encode_;
    Write write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Entries> pending_;
    // Only the writer's thread touches it.
    std::string document_;
    bool writing_ = false;
    bool ending_ = false;
    // Last: started once everything it reads is.
    std::thread thread_;
};

}  // namespace tamarindle

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobs/HistoryWriter.h"
#include "app/jobs/Job.h"
#include "core/Uuid.h"
#include "platform/desktop/Log.h"
#include "platform/desktop/PersistentFile.h"

namespace tamarindle {

using JobList = std::vector<std::shared_ptr<Job>>;

// The history file, History.json, that keeps the job center's list across a
// quit: {"version": 1, "records": [JobRecord...]}, newest job first, compact
// JSON replaced whole and atomically at every save. Nothing read from it
// ever runs again. Made, loaded, saved and flushed on one thread, the main
// thread of the job center that owns it; the file is written on a thread
// of the history's own (HistoryWriter), so the log given must take lines
// from that thread too (QueuedLog). Destroying the history writes what was
// saved and not written yet.
//
// What cannot be read is never lost: records are read one by one and every
// readable one comes back (none from a file of another version); whenever
// something was not restored, the file is kept aside as
// "History.json.unreadable-<UTC time>" before any save replaces it.
class JobHistory {
public:
    // The most finished jobs the list keeps.
    static constexpr std::size_t limit = 100;
    static constexpr const char* fileName = "History.json";

    // The history in `folder`, normally the application's data folder
    // ($XDG_DATA_HOME/<bundle identifier>). Save failures and what is kept
    // aside go to the log; the clock names the copies.
    explicit JobHistory(std::filesystem::path folder, Log& log = Log::shared(),
                        PersistentFile::Clock clock = std::chrono::system_clock::now);

    // $XDG_DATA_HOME/<the bundle identifier, else the display name>.
    static std::filesystem::path standardFolder();

    // The history file. The first call creates the folder with any missing
    // parents (a failure is ignored: the read finds nothing and the writes
    // fail and are logged); later calls give the same path.
    const std::filesystem::path& url();

    // The jobs of the file, in its order, at most `limit` of them; empty
    // when there is no file or nothing in it reads.
    JobList load();

    // Writes every job's record in list order, soon: takes the records of
    // the jobs that changed and returns, and the history's thread writes the
    // file. A list saved while another is written is written after it, and
    // replaces any list that waited: one write for every save meanwhile. A
    // job's record is encoded only when its revision moved since the last
    // save (Job::revision): a save after a job of many files costs as much
    // as the jobs that changed. A job whose options do not encode (a
    // non-finite number) is written without them, and logged once. A
    // failure is logged; the list is untouched and the next save writes
    // everything again.
    void save(const JobList& jobs);
    // Returns once the last list saved is written (or its write failed).
    void flush();

    // Drops the oldest finished jobs beyond `limit`, in one change; queued
    // and running jobs always stay. Whether anything was dropped.
    static bool trim(JobList& jobs);

    // The copy kept of an unreadable file, if one was made.
    std::optional<std::filesystem::path> keptCopy();

private:
    // The record a job was last saved with, and the revision it was made at.
    struct Saved {
        std::weak_ptr<const Job> job;
        std::uint64_t revision = 0;
        std::shared_ptr<HistoryWriter::Entry> entry;
    };

    void makeFolder();
    const std::shared_ptr<HistoryWriter::Entry>& entryOf(const std::shared_ptr<Job>& job);
    // On the writer's thread.
    std::string encodeRecord(const JobRecord& record);
    void write(std::string_view document);

    const std::filesystem::path folder_;
    const std::filesystem::path path_;
    Log& log_;
    std::once_flag folderMade_;
    // The file, read on the owner's thread and written on the writer's.
    std::mutex fileMutex_;
    PersistentFile file_;
    // Jobs whose options could not be saved, logged already; the writer's.
    std::set<Uuid> optionsNotSaved_;
    // The records of the jobs of the last save; the owner's. By object, not
    // by id: a file may hold two records of one id, which come back as two
    // jobs.
    std::map<const Job*, Saved> saved_;
    // Last: its thread ends first, once it has written what waits.
    HistoryWriter writer_;
};

}  // namespace tamarindle

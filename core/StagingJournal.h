#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "core/Descriptor.h"

namespace tamarindle {

// A small file that names the staging folders this process has made and not
// yet removed, so that the next start removes what a process killed halfway
// left behind, wherever that was: a hidden staging folder in a folder the
// user never converts into again would otherwise stay for good.
//
// The file is a list of records, each "+" or "-" and a path, ended by a NUL
// byte, appended as folders come and go; it is rewritten with only the live
// folders when it grows large and emptied when none is left. Nothing is
// flushed to disk: the journal is for a process that dies, not a machine.
//
// One process-wide journal (shared()); it records nothing until start()
// names its file, so engine code run elsewhere (tests, benchmarks) keeps no
// journal. Any thread.
class StagingJournal {
public:
    static StagingJournal& shared();

    // Removes every staging folder the file names that nobody holds a
    // StagingLock on (StagingLock::removeUnlessLocked), then records into
    // the file from now on, keeping the names of the folders that could not
    // go. The file's folder is made (0700) when missing, and locked (flock)
    // for as long as the process records: when another process holds it,
    // this one neither sweeps nor records. Never fails: without its file the
    // journal records nothing.
    void start(const std::filesystem::path& file);

    // Hands every record to `forwarder` from now on instead of keeping a
    // file: for an engine worker, whose staging folders the program that
    // started it journals (and removes, should the worker die). Called with
    // the journal's lock held, in the order the records are made.
    using Forwarder = std::function<void(bool made, const std::filesystem::path& folder)>;
    void forwardTo(Forwarder forwarder);

    // The staging folder is about to be made / has been removed for good.
    void record(const std::filesystem::path& folder);
    void forget(const std::filesystem::path& folder);

    // The journal's live folders as its file now reads.
    static std::set<std::filesystem::path> readFile(const std::filesystem::path& file);

    StagingJournal() = default;
    StagingJournal(const StagingJournal&) = delete;
    StagingJournal& operator=(const StagingJournal&) = delete;

private:
    void append(char kind, const std::filesystem::path& folder);
    // Replaces the file by one naming only the live folders, and appends to
    // that from now on.
    void rewrite();

    std::mutex lock_;
    Descriptor owner_;                // guarded by lock_: the file's folder, locked while recording
    std::filesystem::path file_;      // guarded by lock_
    Descriptor descriptor_;           // guarded by lock_; none while not recording
    std::set<std::filesystem::path> live_;  // guarded by lock_
    std::size_t size_ = 0;            // guarded by lock_: bytes in the file
    Forwarder forwarder_;             // guarded by lock_
};

}  // namespace tamarindle

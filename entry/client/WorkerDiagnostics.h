#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Descriptor.h"
#include "entry/protocol/WorkerNotes.h"

namespace tamarindle {

// What an engine worker writes to its standard error, read through a pipe as
// it comes (a few lines let gather for a while), on a thread of its own: the
// worker's notes kept apart, and of the rest only the last part, however much
// the worker writes. Any thread.
class WorkerDiagnostics {
public:
    // The most kept of what the worker wrote between two takes.
    static constexpr std::size_t keptBytes = 64u << 10;
    // The most files of a batch a worker may say it holds at once: a batch
    // converts a few at a time.
    static constexpr std::size_t mostInHand = 4096;

    // Makes the pipe; throws std::system_error.
    WorkerDiagnostics();
    // Stops reading, whatever still holds the pipe's other end.
    ~WorkerDiagnostics();
    WorkerDiagnostics(const WorkerDiagnostics&) = delete;
    WorkerDiagnostics& operator=(const WorkerDiagnostics&) = delete;

    // The end the worker writes to, until closeWriteEnd() once it started.
    int writeEnd() const { return writeEnd_.get(); }
    // Closes this process's copy of the worker's end and begins to read.
    void closeWriteEnd();

    struct Taken {
        // The last part of what came, at most keptBytes.
        std::string tail;
        // What came before that part and is not kept.
        std::size_t leftOut = 0;
        // The files of a batch the worker said it began and did not say it
        // ended, as notes that each began one.
        std::vector<worker::BatchNote> inHand;
    };
    // What came since the last take, with whatever the worker wrote before
    // this call still waiting in the pipe, and begins again empty.
    Taken take();

private:
    void read();
    // Reads what waits in the pipe now, and gives the bytes read in `bytes`
    // when given; false at its end. With lock_ held.
    bool readWaiting(std::size_t* bytes = nullptr);
    // With lock_ held.
    void takeLine(std::string_view line);
    void keep(std::string_view text);

    Descriptor readEnd_;
    Descriptor writeEnd_;
    Descriptor stop_;
    std::mutex lock_;
    std::string line_;             // guarded by lock_: a line not yet ended
    std::string tail_;             // guarded by lock_
    std::size_t leftOut_ = 0;      // guarded by lock_
    std::set<std::size_t> inHand_;  // guarded by lock_
    bool ended_ = false;           // guarded by lock_
    std::thread reader_;
};

}  // namespace tamarindle

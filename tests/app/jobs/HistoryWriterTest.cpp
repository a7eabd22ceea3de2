/*
 * Tests how a writer that works on a thread of its own folds together lists handed to it while it
 * is busy, and that it loses nothing when it is destroyed. A Recorder supplies the encode and
 * write callbacks; both run on the writer's thread and note what they were given under one mutex.
 * Closing the gate with hold() before the first write() and then calling waitForWrite() pins the
 * writer inside a write, so what is handed over next must wait.
 */
#include "app/jobs/HistoryWriter.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

JobRecord recordOf(const char* action) {
    JobRecord record;
    record.action = action;
    return record;
}

// What the writer's thread did, and a gate that holds its writes until the
// test opens it.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> encoded;
    std::vector<std::string> documents;
    // While this is set, a write that has begun stays blocked in its callback.
    bool held = false;
    bool inWrite = false;

    HistoryWriter::Encode encode() {
        return [this](const JobRecord& record) {
            const std::lock_guard lock(mutex);
            encoded.push_back(record.action);
            // The quoted action stands as the record's whole JSON, which keeps the expected
            // documents short.
            return "\"" + record.action + "\"";
        };
    }
    HistoryWriter::Write write() {
        return [this](std::string_view document) {
            std::unique_lock lock(mutex);
            // Announced before the gate is waited on, so waitForWrite() can return while the write
            // is still held. Waiting gives up the mutex, which lets release() in.
            inWrite = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            documents.emplace_back(document);
            inWrite = false;
        };
    }
    void hold() {
        const std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    void waitForWrite() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return inWrite; });
    }
};

TEST(HistoryWriter, ListsHandedOverDuringAWriteAreWrittenOnceAfterIt) {
    Recorder recorder;
    HistoryWriter writer(recorder.encode(), recorder.write());
    const auto first = std::make_shared<HistoryWriter::Entry>(recordOf("first"));
    // The gate closes before the list is handed over; otherwise the write could be over before
    // waitForWrite() looked, and that wait would not end.
    recorder.hold();
    writer.write({first});
    recorder.waitForWrite();
    // Each round hands over a new list with a new record and the shared first one. Only the last,
    // with "burst 19", is still wanted when the gate opens.
    for (int i = 0; i < 20; ++i)
        writer.write({std::make_shared<HistoryWriter::Entry>(recordOf(("burst " + std::to_string(i)).c_str())), first});
    recorder.release();
    // After this returns the writer has nothing left to write, so the recorder's lists are read
    // without its mutex.
    writer.flush();
    EXPECT_EQ(recorder.documents, (std::vector<std::string>{R"({"version":1,"records":["first"]})",
                                                            R"({"version":1,"records":["burst 19","first"]})"}));
    // The burst's other lists were never written, nor their records encoded;
    // the one record handed over twice was encoded once.
    EXPECT_EQ(recorder.encoded, (std::vector<std::string>{"first", "burst 19"}));
}

TEST(HistoryWriter, WritesWhatWaitsBeforeItEnds) {
    Recorder recorder;
    // Declared outside the block because it must still be there to be joined after the writer's
    // destructor has run.
    std::thread opener;
    {
        HistoryWriter writer(recorder.encode(), recorder.write());
        recorder.hold();
        writer.write({std::make_shared<HistoryWriter::Entry>(recordOf("one"))});
        recorder.waitForWrite();
        // An empty list counts as a change of its own and has to reach the file as an empty
        // records array.
        writer.write({});
        // Opened while, or before, the writer ends.
        opener = std::thread([&] { recorder.release(); });
    }
    opener.join();
    EXPECT_EQ(recorder.documents,
              (std::vector<std::string>{R"({"version":1,"records":["one"]})", R"({"version":1,"records":[]})"}));
}

}  // namespace
}  // namespace tamarindle

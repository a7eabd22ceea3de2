#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/jobs/EngineBridge.h"
#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "tests/app/jobs/JobCenterFixture.h"

namespace tamarindle::test {

// An engine whose every call waits on a latch until the test says how it
// ends, so a test decides what runs when. Calls are numbered in the order
// they began; a call whose job is cancelled throws the cancellation at once.
class FakeEngineBridge : public EngineBridge {
public:
    using Outcome = std::variant<ToolResult, ConversionFailure>;
    using DownloadOutcome = std::variant<FileUrl, ConversionFailure>;

    struct Call {
        // "convert.<target>", "tool.<tool>" or "download".
        std::string what;
        std::vector<FileUrl> files;
        // A download's is the folder it saves into.
        std::optional<FileUrl> destinationFolder;
        ConversionSettings settings;
        ToolOptions options;
        ProgressScope::Handler progress;
        std::shared_ptr<ProcessCancellation> cancellation;
    };

    ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const override {
        const auto outcome = enter({"convert." + std::string(target.rawValue()), {source}, destinationFolder,
                                    settings, ToolOptions(), progress, cancellation});
        if (const auto* failure = std::get_if<ConversionFailure>(&outcome)) throw *failure;
        return std::get<ToolResult>(outcome);
    }

    ToolResult runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const override {
        const auto outcome = enter({"tool." + std::string(tool.rawValue()), files, destinationFolder,
                                    ConversionSettings::standard(), options, progress, cancellation});
        if (const auto* failure = std::get_if<ConversionFailure>(&outcome)) throw *failure;
        return std::get<ToolResult>(outcome);
    }

    FileUrl download(const DownloadRequest& request, const std::shared_ptr<ProcessCancellation>& cancellation,
                     const ProgressScope::Handler& progress) const override {
        const auto outcome =
            enter({"download", {}, request.folder, ConversionSettings::standard(), ToolOptions(), progress, cancellation});
        if (const auto* failure = std::get_if<ConversionFailure>(&outcome)) throw *failure;
        return std::get<ToolResult>(outcome).output();
    }

    // The test's side.

    std::size_t started() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    std::size_t inFlight() const {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }
    std::size_t mostInFlight() const {
        std::lock_guard lock(mutex_);
        return mostInFlight_;
    }
    Call call(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return calls_.at(index)->call;
    }
    // The name of every call, in the order they began: its first file's, or
    // a download's folder's.
    std::vector<std::string> startedNames() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& entry : calls_) names.push_back(nameOf(entry->call));
        return names;
    }
    // The number of the call of that name. Jobs that run at the same time
    // reach the engine in any order.
    std::size_t indexOf(const std::string& name) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < calls_.size(); ++i)
            if (nameOf(calls_[i]->call) == name) return i;
        throw std::out_of_range("no call of " + name);
    }

    // Ends the call with the outcome (a download's file is the one output).
    void finish(std::size_t index, Outcome outcome) {
        std::lock_guard lock(mutex_);
        calls_.at(index)->outcome = std::move(outcome);
        changed_.notify_all();
    }
    void finishDownload(std::size_t index, const DownloadOutcome& outcome) {
        if (const auto* file = std::get_if<FileUrl>(&outcome))
            finish(index, ToolResult{{*file}, {}, {}, {}});
        else
            finish(index, std::get<ConversionFailure>(outcome));
    }

private:
    struct Entry {
        Call call;
        std::optional<Outcome> outcome;
        // Set by the call's cancellation, guarded by the bridge's lock.
        bool cancelled = false;
    };

    static std::string nameOf(const Call& call) {
        if (!call.files.empty()) return call.files.front().fileName();
        return call.destinationFolder ? call.destinationFolder->fileName() : call.what;
    }

    Outcome enter(Call call) const {
        auto entry = std::make_shared<Entry>(Entry{std::move(call), std::nullopt});
        const std::shared_ptr<ProcessCancellation> cancellation = entry->call.cancellation;
        // Woken by finish(), or by the cancellation's stop, which notes it
        // under the lock (taken there inside the token's own, so the wait
        // never asks the token).
        std::optional<std::uint64_t> stop;
        if (cancellation) stop = cancellation->addStop([this, entry] {
            {
                std::lock_guard noting(mutex_);
                entry->cancelled = true;
            }
            changed_.notify_all();
        });
        Outcome outcome = Outcome(ConversionFailure::cancelled());
        {
            std::unique_lock lock(mutex_);
            calls_.push_back(entry);
            mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
            changed_.wait(lock, [&] { return entry->outcome || entry->cancelled; });
            --inFlight_;
            if (entry->outcome) outcome = *entry->outcome;
        }
        // Outside the lock, which the stop takes under the token's.
        if (stop) cancellation->forgetStop(*stop);
        return outcome;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<std::shared_ptr<Entry>> calls_;
    mutable std::size_t inFlight_ = 0;
    mutable std::size_t mostInFlight_ = 0;
};

// A job center over a fake engine whose calls wait for the test.
struct LatchedJobCenter : JobCenterFixture {
    explicit LatchedJobCenter(int processors = 8,
                              std::shared_ptr<FakeEngineBridge> fake = std::make_shared<FakeEngineBridge>())
        : JobCenterFixture(fake, processors), engine(std::move(fake)) {
        make();
    }

    std::shared_ptr<FakeEngineBridge> engine;
};

}  // namespace tamarindle::test

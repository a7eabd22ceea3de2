#include "core/EngineRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <compare>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/ApplicationFolder.h"
#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
#include "core/InputAliases.h"
#include "core/MediaReader.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProcessCapture.h"
#include "core/sys/HelperReadCount.h"
#include "core/sys/Spawn.h"
#include "core/sys/StrayProcesses.h"

extern char** environ;

namespace tamarindle {

namespace {

constexpr std::size_t kReadSize = 65'536;

// Demuxers that open further files named inside the file they read (a
// playlist, a concatenation list, a streaming manifest). A file from
// elsewhere could otherwise pull another of the user's files into an output.
constexpr std::string_view kListFormats[] = {"concat", "dash", "hls"};
constexpr std::string_view kNotOnWhitelist = "Format not on whitelist";
constexpr const char* kPlaylistRefusal = "This file is a playlist, not a media file.";

// Every demuxer of an ffprobe but the list formats, as a "format_whitelist"
// value, read from its "-demuxers" listing once per ffprobe in this process:
// the listing of a helper does not change while it stays the same file. A
// helper replaced at its path (another file, or the file rewritten) is asked
// again.
class ReadableFormats {
public:
    static ReadableFormats& shared() {
        static ReadableFormats formats;
        return formats;
    }

    std::string whitelist(const EngineRunner& runner, const std::filesystem::path& ffprobe,
                          const std::filesystem::path& workspace) {
        const std::optional<Identity> identity = identify(ffprobe);
        if (auto found = find(identity)) return *found;
        // One run per helper, however many jobs start at once; when it fails
        // (a cancelled run), the next caller asks again.
        std::lock_guard asking(asking_);
        if (auto found = find(identity)) return *found;
        std::string listed = parse(runner.run(ffprobe, {"-hide_banner", "-v", "error", "-demuxers"}, workspace));
        // An empty whitelist would let every format through.
        if (listed.empty()) throw ConversionFailure::engine("The local ffprobe engine did not list its formats.");
        if (!identity) return listed;
        std::lock_guard lock(mutex_);
        // The listing of a helper that was replaced at this path is of no
        // further use.
        std::erase_if(lists_, [&](const auto& entry) { return entry.first.path == identity->path; });
        return lists_.emplace(*identity, std::move(listed)).first->second;
    }

private:
    // The helper's path and the file there.
    struct Identity {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;   // nanoseconds
        auto operator<=>(const Identity&) const = default;
    };

    // None when the helper cannot be looked at: it is then asked every time.
    static std::optional<Identity> identify(const std::filesystem::path& ffprobe) {
        struct stat info {};
        if (::stat(ffprobe.c_str(), &info) != 0) return std::nullopt;
        const auto nanoseconds = [](const timespec& time) {
            return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        return Identity{.path = ffprobe.string(),
                        .device = info.st_dev,
                        .inode = info.st_ino,
                        .size = info.st_size,
                        .modified = nanoseconds(info.st_mtim),
                        .changed = nanoseconds(info.st_ctim)};
    }

    std::optional<std::string> find(const std::optional<Identity>& identity) {
        if (!identity) return std::nullopt;
        std::lock_guard lock(mutex_);
        if (auto found = lists_.find(*identity); found != lists_.end()) return found->second;
        return std::nullopt;
    }

    // Lines after the " --" rule read " D  name  description" or " DE ...";
    // a name may join several ("matroska,webm").
    static std::string parse(const std::string& listing) {
        std::istringstream lines(listing);
        std::string line;
        bool inTable = false;
        std::string result;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string flags;
            std::string names;
            fields >> flags >> names;
            if (!inTable) {
                inTable = flags == "--";
                continue;
            }
            if (flags.find('D') == std::string::npos || names.empty()) continue;
            std::istringstream parts(names);
            for (std::string name; std::getline(parts, name, ',');) {
                if (name.empty() || std::ranges::find(kListFormats, name) != std::end(kListFormats)) continue;
                if (!result.empty()) result += ',';
                result += name;
            }
        }
        return result;
    }

    std::mutex asking_;
    std::mutex mutex_;
    std::map<Identity, std::string> lists_;  // guarded by mutex_
};

// What ffmpeg writes when it failed to write its output but still ends with
// status 0, in lower case.
constexpr std::string_view kFfmpegWriteErrors[] = {"error writing trailer", "error closing file",
                                                   "no space left on device", "disk quota exceeded"};

// Whether the text holds the lower-case ASCII phrase, in any case.
bool containsFolded(std::string_view text, std::string_view phrase) {
    const auto matches = [](char c, char lower) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
    };
    return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), matches) != text.end();
}

// Without keepDiagnostics only this tail of standard error is held; the same
// tail of kept diagnostics goes into a failure.
constexpr std::int64_t kDiagnosticTail = 16'000;
constexpr const char* kExitNotObserved = "The helper’s exit could not be observed.";

// Signals that something outside the helper sends to end it (the user, the
// system running out of memory, a killed guard), as opposed to a crash.
bool isStopSignal(int signal) {
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

// "SIGKILL", or the number where the system has no name for it.
std::string signalName(int signal) {
    if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
    return "signal " + formatInteger(signal);
}
// How long the readers may still drain the pipes once the child is reaped.
// The guard has killed every process below it by then: only a process out
// of its reach can hold them open longer, and the run does not wait for it.
constexpr std::chrono::seconds kDrainGrace{2};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe makePipe(const std::string& program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        const int error = errno;
        throw posixFailure(error, program);
    }
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// The texts of an argument or environment vector and the null-terminated
// pointer array over them.
class TextVector {
public:
    explicit TextVector(std::vector<std::string> texts) : texts_(std::move(texts)) {
        pointers_.reserve(texts_.size() + 1);
        for (auto& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char* const* data() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& entries) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        merged.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    for (const auto& [name, value] : entries) merged.insert_or_assign(name, value);
    std::vector<std::string> texts;
    texts.reserve(merged.size());
    for (const auto& [name, value] : merged) texts.push_back(name + "=" + value);
    return texts;
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decodeLossy(std::string_view bytes) {
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

std::string trimmedDiagnostics(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(kDiagnosticTail)) bytes.remove_prefix(bytes.size() - kDiagnosticTail);
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) break;
        end = previous;
    }
    std::string result;
    text.tempSubStringBetween(start, end).toUTF8String(result);
    return result;
}

// Drains one pipe of the child until its end, a read error, a refusal of the
// capture (the last two stop the child's group) or the run's giving up on it
// (its stop descriptor turns readable).
void drainPipe(const Descriptor& pipe, int stop, ProcessCapture& capture, const std::string& program,
               ProcessCancellation& token, pid_t pid, const EngineRunner::LineHandler* lineHandler) {
    // Left unfilled: zeroing it would touch every page of it, where a
    // helper's few lines touch one.
    auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    std::string pending;
    for (;;) {
        pollfd ready[2] = {{pipe.get(), POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            capture.setFailure(posixFailure(error, program));
            token.terminate({pid});
            return;
        }
        if (ready[1].revents != 0) return;
        ssize_t count = ::read(pipe.get(), buffer.get(), kReadSize);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            capture.setFailure(posixFailure(error, program));
            token.terminate({pid});
            return;
        }
        if (count == 0) return;
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(count));
        if (!lineHandler) {
            if (!capture.append(chunk)) {
                token.terminate({pid});
                return;
            }
            continue;
        }
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t feed; (feed = pending.find('\n', start)) != std::string::npos; start = feed + 1)
            (*lineHandler)(decodeLossy(std::string_view(pending).substr(start, feed - start)));
        pending.erase(0, start);
        // A runaway line is dropped rather than buffered without bound.
        if (pending.size() > kReadSize) pending.clear();
    }
}

// The two pipe readers of one run, stopped and joined on every way out of it.
class Readers {
public:
    // `stop`: a pipe whose write end this object closes to make the readers
    // give up on pipes that never end.
    explicit Readers(Pipe stop) : stop_(std::move(stop)) { threads_.reserve(2); }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        stop();
        join();
    }

    // Starts a reader that drains `pipe` into the capture. An exception that
    // leaves the reader (a throwing line handler, a failed allocation) stops
    // the child and becomes the reader's failure instead of ending the
    // process. Only the thread's creation can throw here.
    void start(Descriptor pipe, ProcessCapture& capture, const std::string& program, ProcessCancellation& token,
               pid_t pid, const EngineRunner::LineHandler* lineHandler) {
        std::exception_ptr& failure = failures_[threads_.size()];
        threads_.emplace_back([this, pipe = std::move(pipe), &capture, &program, &token, pid, lineHandler,
                               &failure]() mutable {
            try {
                drainPipe(pipe, stop_.read.get(), capture, program, token, pid, lineHandler);
            } catch (...) {
                failure = std::current_exception();
                try {
                    token.terminate({pid});
                } catch (...) {
                    // The child then runs to its end; the run fails all the same.
                }
            }
            pipe.reset();
            std::lock_guard guard(lock_);
            ++finished_;
            finishedChanged_.notify_all();
        });
    }

    // Waits until every started reader has finished, or the time is up;
    // whether they all finished.
    bool waitFor(std::chrono::steady_clock::duration time) {
        std::unique_lock guard(lock_);
        return finishedChanged_.wait_for(guard, time, [this] { return finished_ == threads_.size(); });
    }
    void stop() { stop_.write.reset(); }
    void join() {
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    // After join: the first reader's failure, then the second's.
    std::exception_ptr failure() const { return failures_[0] ? failures_[0] : failures_[1]; }

private:
    Pipe stop_;
    std::vector<std::thread> threads_;
    std::exception_ptr failures_[2];
    std::mutex lock_;
    std::condition_variable finishedChanged_;
    std::size_t finished_ = 0;  // guarded by lock_
};

// How often a child watch looks.
constexpr std::chrono::milliseconds kWatchInterval{250};

// Runs a child watch at once and then every interval, on a thread of its
// own, until stopped. Without a thread for it the run goes on unwatched.
class Watcher {
public:
    Watcher(const std::function<void(pid_t)>& watch, pid_t pid) {
        if (!watch) return;
        try {
            thread_ = std::thread([this, &watch, pid] { loop(watch, pid); });
        } catch (const std::system_error&) {
        }
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() { stop(); }

    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void loop(const std::function<void(pid_t)>& watch, pid_t pid) {
        std::unique_lock guard(lock_);
        while (!stopped_) {
            guard.unlock();
            try {
                watch(pid);
            } catch (...) {
                // A watch only reports; the run goes on without its report.
            }
            guard.lock();
            changed_.wait_for(guard, kWatchInterval, [this] { return stopped_; });
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;  // guarded by lock_
    std::thread thread_;
};

// The path made absolute against this process's current folder, once: the
// child resolves a relative program path only after changing into its
// working directory, where a file of that name would run instead.
std::filesystem::path absolutePath(std::filesystem::path path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace

EngineRunner::EngineRunner(std::optional<std::filesystem::path> directory,
                           std::shared_ptr<ProcessCancellation> cancellation, std::int64_t maximumOutputBytes,
                           std::int64_t maximumDiagnosticBytes)
    : directory_(absolutePath(directory ? std::move(*directory) : defaultDirectory())),
      cancellation_(std::move(cancellation)),
      maximumOutputBytes_(maximumOutputBytes),
      maximumDiagnosticBytes_(maximumDiagnosticBytes) {}

namespace {

// An application folder that cannot be found does not exist: every helper is
// then reported missing instead of being looked up elsewhere.
std::filesystem::path helperDirectoryIn(const std::filesystem::path& application) {
    auto helpers = application / "Contents" / "Helpers";
    std::error_code error;
    if (std::filesystem::is_directory(helpers, error)) return helpers;
    auto resources = application / "Contents" / "Resources";
    return (std::filesystem::is_directory(resources, error) ? resources : application) / "Tools";
}

}  // namespace

std::filesystem::path EngineRunner::defaultDirectory() { return helperDirectoryIn(applicationFolder()); }

std::filesystem::path EngineRunner::defaultDirectoryFor(const std::filesystem::path& program) {
    return helperDirectoryIn(applicationFolderOf(program));
}

std::filesystem::path EngineRunner::executable(const std::string& name) const {
    auto path = directory_ / name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        throw ConversionFailure::unavailable("The local " + name + " engine is missing. Reinstall Tamarindle.");
    return path;
}

std::string EngineRunner::run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                              const std::filesystem::path& workspace,
                              const std::optional<std::filesystem::path>& workingDirectory, bool keepDiagnostics,
                              const std::map<std::string, std::string>& environment,
                              const LineHandler& lineHandler) const {
    Finished finished =
        execute(executable, arguments, workspace, workingDirectory, keepDiagnostics, environment, lineHandler);
    if (keepDiagnostics) finished.output += finished.diagnostics;
    return std::move(finished.output);
}

EngineRunner::Finished EngineRunner::execute(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workspace,
                                             const std::optional<std::filesystem::path>& workingDirectory,
                                             bool keepDiagnostics,
                                             const std::map<std::string, std::string>& environment,
                                             const LineHandler& lineHandler, const ChildWatch& watch) const {
    auto token = cancellation_ ? cancellation_ : ProcessCancellation::create();
    token->check();

    const std::string program = absolutePath(executable).string();
    Pipe output = makePipe(program);
    Pipe diagnostics = makePipe(program);
    Pipe stop = makePipe(program);

    TextVector environmentVector(environmentStrings(environment));
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    TextVector argumentVector(std::move(argumentTexts));
    const std::string directory = (workingDirectory ? *workingDirectory : workspace).string();
    static const std::string guard = childGuard().string();

    // Under the token's lock: a cancellation either prevents the start or
    // finds the child registered.
    const pid_t pid = token->startChild([&] {
        pid_t child = 0;
        int error = cc_spawn(guard.c_str(), program.c_str(), argumentVector.data(), environmentVector.data(),
                             directory.c_str(), output.write.get(), diagnostics.write.get(), &child);
        if (error != 0) throw posixFailure(error, program);
        return child;
    });
    output.write.reset();
    diagnostics.write.reset();

    ProcessCapture outputCapture(std::max<std::int64_t>(maximumOutputBytes_, 1), false);
    ProcessCapture diagnosticsCapture(
        keepDiagnostics ? std::max<std::int64_t>(maximumDiagnosticBytes_, 1) : kDiagnosticTail, !keepDiagnostics);

    Readers readers(std::move(stop));
    try {
        readers.start(std::move(output.read), outputCapture, program, *token, pid,
                      lineHandler ? &lineHandler : nullptr);
        readers.start(std::move(diagnostics.read), diagnosticsCapture, program, *token, pid, nullptr);
    } catch (const std::system_error& error) {
        // No thread for a reader: stop the child, reap it, and leave the
        // reader that did start to the destructor.
        token->childExited(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw posixFailure(error.code().value(), program);
    }

    // Wait for the exit without reaping, so the pid still names the group
    // when the group is killed, and the child watched until then.
    Watcher watcher(watch, pid);
    bool exitObserved = true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            exitObserved = false;
            break;
        }
    }
    watcher.stop();
    // Kills whatever the child left running in its group, which then
    // releases the pipes.
    token->childExited(pid);
    int status = 0;
    if (exitObserved) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                exitObserved = false;
                break;
            }
        }
    }
    // Only a process out of the guard's reach can still hold the pipes now.
    // It is no part of the run: after a short grace to drain what
    // the child wrote, the readers give up on it, at once for a cancelled run.
    if (token->isCancelled() || !readers.waitFor(kDrainGrace)) readers.stop();
    readers.join();
    StrayProcesses::endStrays();

    const int exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (auto failure = readers.failure()) throw ConversionFailure::initFromError(failure);
    std::string standardOutput = outputCapture.result();
    std::string kept = diagnosticsCapture.result();
    token->check();
    // A child whose end was never seen must not pass for a success.
    if (!exitObserved) throw ConversionFailure::engine(kExitNotObserved);
    if (WIFSIGNALED(status) && isStopSignal(WTERMSIG(status))) {
        // Not the file's doing: say so rather than blame the file.
        const std::string name = executable.filename().string();
        throw ConversionFailure::failed("The local " + name + " engine was stopped before it finished.", "Try again.",
                                        name + " ended on " + signalName(WTERMSIG(status)) + ".");
    }
    if (exitCode != 0)
        throw ConversionFailure::initFromToolRun(executable.filename().string(), exitCode, trimmedDiagnostics(kept));
    return {std::move(standardOutput), std::move(kept)};
}

namespace {

std::mutex mediaReaderMutex;
std::shared_ptr<const MediaReader> inProcessReader;  // guarded by mediaReaderMutex
std::filesystem::path inProcessHelpers;              // guarded by mediaReaderMutex

// The packets that probe()'s extra options ask for: the stream selected and
// how many of its first packets ("%+#N"); anything else is not answered.
std::pair<std::string, int> packetQuestion(const std::vector<std::string>& more) {
    std::string streams;
    int count = 0;
    bool asksPackets = false;
    for (std::size_t i = 0; i + 1 < more.size(); i += 2) {
        const std::string& option = more[i];
        const std::string& value = more[i + 1];
        if (option == "-select_streams") {
            streams = value;
        } else if (option == "-read_intervals" && value.starts_with("%+#")) {
            count = static_cast<int>(parseInteger(std::string_view(value).substr(3)).value_or(0));
        } else if (option == "-show_entries" && value.starts_with("packet=")) {
            asksPackets = true;
        } else {
            throw ConversionFailure::engine("The media reader was asked what it cannot answer: " + option + ".");
        }
    }
    return {streams, asksPackets ? std::max(count, 1) : 0};
}

}  // namespace

void EngineRunner::useMediaReader(std::shared_ptr<const MediaReader> reader, const std::filesystem::path& helpers) {
    std::lock_guard lock(mediaReaderMutex);
    inProcessReader = std::move(reader);
    inProcessHelpers = std::filesystem::absolute(helpers).lexically_normal();
}

std::shared_ptr<const MediaReader> EngineRunner::mediaReader() const {
    std::lock_guard lock(mediaReaderMutex);
    if (!inProcessReader || directory_.lexically_normal() != inProcessHelpers) return nullptr;
    return inProcessReader;
}

nlohmann::json EngineRunner::probe(const std::filesystem::path& file, const std::filesystem::path& workspace,
                                   const std::vector<std::string>& more) const {
    if (const auto reader = mediaReader()) {
        const auto [streams, count] = packetQuestion(more);
        return reader->describe(file, cancellation_.get(), streams, count);
    }
    InputAliases aliases;
    auto ffprobe = executable("ffprobe");
    std::vector<std::string> arguments{"-v",
                                       "error",
                                       "-format_whitelist",
                                       ReadableFormats::shared().whitelist(*this, ffprobe, workspace),
                                       "-show_format",
                                       "-show_streams",
                                       "-show_chapters"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"-of", "json", aliases.alias(file.string())});
    std::string output;
    try {
        output = run(ffprobe, arguments, workspace);
    } catch (const ConversionFailure& failure) {
        const auto details = failure.details();
        if (details && details->find(kNotOnWhitelist) != std::string::npos)
            throw ConversionFailure::invalid(kPlaylistRefusal);
        throw;
    }
    aliases.cleanup();
    auto json = nlohmann::json::parse(output);
    if (!json.is_object()) throw ConversionFailure::invalid("Unable to inspect this media file.");
    return json;
}

nlohmann::json EngineRunner::probeForAudio(const std::filesystem::path& file,
                                           const std::filesystem::path& workspace) const {
    if (const auto reader = mediaReader()) return reader->describeForAudio(file, cancellation_.get());
    return probe(file, workspace);
}

void EngineRunner::ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& workspace,
                          const ProgressScope& progress, double duration) const {
    runFfmpeg(arguments, workspace, progress, duration, 0);
}

void EngineRunner::ffmpegReadingFirst(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workspace, const ProgressScope& progress,
                                      double duration, std::uint64_t inputBytes) const {
    runFfmpeg(arguments, workspace, progress, duration, inputBytes);
}

void EngineRunner::runFfmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& workspace,
                             const ProgressScope& progress, double duration, std::uint64_t readingFirst) const {
    InputAliases aliases;
    std::vector<std::string> aliased = arguments;
    for (std::size_t i = 1; i < aliased.size(); ++i)
        if (arguments[i - 1] == "-i") aliased[i] = aliases.alias(arguments[i]);

    std::vector<std::string> commandLine{"-hide_banner", "-nostdin", "-loglevel", "error", "-n"};
    const bool watched = !progress.isSilent() && readingFirst > 0;
    const ProgressScope writing = watched ? progress.child(1, 2) : progress;
    LineHandler lineHandler;
    if (!progress.isSilent() && std::isfinite(duration) && duration > 0) {
        commandLine.insert(commandLine.end(), {"-progress", "pipe:1", "-nostats"});
        const double total = duration * 1'000'000;
        lineHandler = [writing, total](const std::string& line) { parseProgressLine(line, writing, total); };
    }
    ChildWatch watch;
    if (watched) {
        const ProgressScope reading = progress.child(0, 2);
        const double total = static_cast<double>(readingFirst);
        watch = [reading, total](pid_t guard) {
            if (const auto read = helperReadCount(guard)) reading.report(static_cast<double>(*read) / total);
        };
    }
    auto program = executable("ffmpeg");
    commandLine.insert(commandLine.end(), aliased.begin(), aliased.end());
    const Finished finished = execute(program, commandLine, workspace, std::nullopt, false, {}, lineHandler, watch);
    // ffmpeg ends with status 0 when it could not write its output's
    // trailer or close it ("Error writing trailer of …: No space left on
    // device"): the output is cut short, and the run failed.
    const std::string diagnostics = trimmedDiagnostics(finished.diagnostics);
    if (std::ranges::any_of(kFfmpegWriteErrors, [&](std::string_view phrase) {
            return containsFolded(diagnostics, phrase);
        }))
        throw ConversionFailure::initFromToolRun(program.filename().string(), 0, diagnostics);
    progress.report(1);
    aliases.cleanup();
}

void EngineRunner::ffmpegWithoutProgress(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& workspace) const {
    ffmpeg(arguments, workspace, ProgressScope::silent(), 0);
}

void EngineRunner::parseProgressLine(std::string_view line, const ProgressScope& scope, double totalMicroseconds) {
    constexpr std::string_view prefix = "out_time_us=";
    if (line.starts_with(prefix)) {
        auto value = parseDouble(line.substr(prefix.size()), {.allowPlus = true});
        if (value && std::isfinite(*value) && *value >= 0) {
            scope.report(*value / totalMicroseconds);
            return;
        }
    }
    if (line == "progress=end") scope.report(1);
}

}  // namespace tamarindle

#include "entry/worker/EngineService.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <signal.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/ConversionFailure.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "core/StagingJournal.h"
#include "core/sys/FreedMemory.h"
#include "core/sys/ProcessTable.h"
#include "core/sys/StrayProcesses.h"
#include "core/FileFormat.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/XzWindow.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/PdfDocument.h"
#include "engines/download/LinkDownloadEngine.h"
#include "engines/image/ImageEngine.h"
#include "entry/ConversionEngine.h"
#include "entry/EditorPreviews.h"
#include "entry/ToolEngine.h"
#include "entry/protocol/WorkerAccess.h"
#include "entry/protocol/WorkerMessages.h"
#include "entry/protocol/WorkerNotes.h"
#include "entry/worker/CallConfinement.h"
#include "platform/image/SvgReferences.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// The exit status of a copy that could not answer: the program is gone.
constexpr int kProgramGone = 3;
// A resident worker asked nothing for this long hands back what it freed,
// when that is more than an editor's next still takes again: a still's
// pages handed back cost the next still several times its own work in
// faults.
constexpr std::chrono::milliseconds kIdleAfter{1500};
constexpr std::size_t kWorthGivingBack = std::size_t{32} << 20;
constexpr std::chrono::milliseconds kDrawAheadAfter{30};

FileFormat formatOf(const Json& request) {
    const auto format = FileFormat::fromRawValue(json::requiredText(request, "target"));
    if (!format) throw ConversionFailure::invalid("This conversion is not supported.");
    return *format;
}

// The dictionaries the request's xz sources declare, added up (a batch
// may expand several at once): their decoders take that much before they
// read a byte, more than the ceiling of any archive's headers.
std::uint64_t declaredWindows(const Json& request) {
    std::uint64_t total = 0;
    for (const char* key : {"sources", "files"}) {
        const Json* files = json::optional(request, key);
        if (!files) continue;
        for (const FileUrl& file : worker::urlsOf(*files, key)) {
            const auto format = FileFormat::fromUrl(file);
            if (format && format->category() == "Archives") total += xzDeclaredWindow(file.path());
        }
    }
    return total;
}

// The memory a request may take: the soft limit of the data segment, under
// the hard limit the program set when it started this worker, and room for
// the dictionaries its sources declare. A source that declares more than the
// hard limit allows is refused as too large. A copy made for the request
// takes that as its hard limit too, so that nothing in it raises it again; a
// resident worker keeps its hard limit for the requests to come. A sanitized
// build reserves its shadow memory as data and cannot run under one.
void limitMemory(const Json& request, bool resident) {
#ifndef TAMARINDLE_SANITIZED
    const auto bytes = json::optionalInteger(request, "memory");
    if (!bytes || *bytes <= 0) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
    const std::uint64_t windows = declaredWindows(request);
    const std::uint64_t wanted = static_cast<std::uint64_t>(*bytes) + windows;
    if (windows > 0 && limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
        throw archiveMemoryFailure(windows);
    limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
    if (!resident) limit.rlim_max = limit.rlim_cur;
    ::setrlimit(RLIMIT_DATA, &limit);
#else
    (void)request;
    (void)resident;
#endif
}

// What this process's data segment holds now (VmData), in bytes.
std::int64_t dataBytes() {
    const std::string status = readProcessFile("/proc/self/status");
    constexpr std::string_view key = "\nVmData:";
    const auto at = status.find(key);
    if (at == std::string::npos) return 0;
    std::string_view rest = std::string_view(status).substr(at + key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::int64_t kilobytes = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
    return kilobytes * 1024;
}

// A failure that came of memory the ceiling refused, in the words of the
// engine that failed: operator new's std::bad_alloc, which the engines pass on
// as a failure with that text in its details.
bool ranOutOfMemory(const std::optional<std::string>& details) {
    return details && details->find("bad_alloc") != std::string::npos;
}

// Writes a note for the program on the standard error, in one write.
void note(const std::string& line) {
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t count = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

// The number the program gave the request, which an ask to abandon it
// repeats; none when it gave none it could read.
std::optional<std::int64_t> numberOf(const Json& message) {
    try {
        return json::optionalInteger(message, "number");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the message is the program's answer to a run staged.
bool isPlaced(const Json& message) {
    const Json* event = message.is_object() ? json::optional(message, "event") : nullptr;
    return event && event->is_string() && event->get<std::string>() == "placed";
}

// Whether the message asks that a request be abandoned.
// The message's call, empty when it names none.
std::string callOf(const Json& message) {
    const Json* call = message.is_object() ? json::optional(message, "call") : nullptr;
    return call && call->is_string() ? call->get<std::string>() : std::string();
}

}  // namespace

void EngineService::endForTestAfterCommits() {
    // A test's way to end a worker right after the program placed an output
    // for it, before it says anything more: the file named holds the number
    // of placements to let through first, and only the worker that empties
    // it ends. Opened before the copy is confined (openTestHook), which then
    // may not open it.
    if (testHook_.get() < 0) return;
    if (commitsForTest_ < 0) {
        char text[32] = {};
        const ssize_t count = ::pread(testHook_.get(), text, sizeof text - 1, 0);
        int commits = 0;
        const bool read = count > 0 && std::from_chars(text, text + count, commits).ec == std::errc();
        commitsForTest_ = read ? commits : std::numeric_limits<int>::max();
    }
    if (commitsForTest_-- != 0 || ::flock(testHook_.get(), LOCK_EX) != 0) return;
    struct stat status {};
    if (::fstat(testHook_.get(), &status) == 0 && status.st_size > 0 && ::ftruncate(testHook_.get(), 0) == 0)
        ::raise(SIGKILL);
    ::flock(testHook_.get(), LOCK_UN);
}

void EngineService::openTestHook() {
    if (const char* file = std::getenv("TAMARINDLE_TEST_END_AFTER_COMMITS"))
        testHook_ = Descriptor(::open(file, O_RDWR | O_CLOEXEC));
}

void EngineService::noteSweptByCopy() {
    if (sweptRead_.get() < 0) return;
    // No more than the pipe holds, whatever a hijacked copy's own copies go
    // on writing.
    constexpr std::size_t kAtMost = 64 << 10;
    std::string names;
    char buffer[PIPE_BUF];
    while (names.size() < kAtMost) {
        const ssize_t count = ::read(sweptRead_.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        names.append(buffer, static_cast<std::size_t>(count));
    }
    for (std::size_t at = 0, end = 0; (end = names.find('\0', at)) != std::string::npos; at = end + 1)
        sweep_->markSwept(names.substr(at, end - at));
}

EngineService::EngineService(WorkerChannel& channel) : channel_(channel), sweep_(std::make_shared<StagingSweep>()) {
    // Without the pipe, each copy sweeps its folders as if it were the first.
    if (int ends[2]; ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        sweptRead_ = Descriptor(ends[0]);
        sweptWrite_ = Descriptor(ends[1]);
    }
    // The program journals this worker's staging folders, and removes them
    // should the worker end halfway.
    StagingJournal::shared().forwardTo([this](bool made, const fs::path& folder) {
        if (made) {
            sendEvent({{"event", "staging"}, {"path", worker::path(folder)}});
            return;
        }
        std::lock_guard guard(pendingLock_);
        removedStaging_.push_back(folder);
    });
}

bool EngineService::sendEvent(Json event) {
    {
        std::lock_guard guard(pendingLock_);
        if (!removedStaging_.empty()) {
            event["removed"] = worker::paths(removedStaging_);
            removedStaging_.clear();
        }
        if (pendingProgress_) {
            if (json::requiredText(event, "event") != "progress") event["progress"] = *pendingProgress_;
            pendingProgress_.reset();
        }
    }
    return channel_.send(event);
}

std::vector<OutputTransaction::Placed> EngineService::placeThroughProgram(
    const std::vector<OutputTransaction::Placement>& run) {
    Json items = Json::array();
    for (const OutputTransaction::Placement& placement : run)
        items.push_back(worker::stagedItem({placement.stagedItem, placement.destinationFolder, placement.stem,
                                            placement.tag, placement.extension, placement.index,
                                            placement.notices}));
    // One run at a time: the program's answers are alike.
    std::lock_guard guard(witnessLock_);
    // In a resident worker the answer comes through watchForAbandon, the
    // one reader of the channel while the request runs; a copy reads it here.
    std::optional<Json> answer;
    if (sendEvent({{"event", "staged"}, {"items", std::move(items)}}))
        answer = copyCancellation_ ? receivePlaced() : witnessed_.take();
    if (!answer) throw ConversionFailure::engine("Tamarindle quit before the output was saved.");
    const Json& outcomes = json::required(*answer, "outcomes");
    if (!outcomes.is_array() || outcomes.size() != run.size())
        throw ConversionFailure::engine("Tamarindle quit before the output was saved.");
    std::vector<OutputTransaction::Placed> placed;
    for (const Json& outcome : outcomes) {
        if (const Json* path = json::optional(outcome, "placed")) placed.push_back({worker::pathOf(*path, "placed"), {}});
        else placed.push_back({std::nullopt, worker::failureOf(json::required(outcome, "failure"))});
        if (placed.back().path) endForTestAfterCommits();
    }
    return placed;
}

void EngineService::sendProgress(double value) {
    // The program draws progress at most four times a second: what it draws
    // is then at most this old. Every message wakes two of its threads.
    constexpr auto interval = std::chrono::milliseconds(100);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(pendingLock_);
        // Nothing the bar would move for (a request's first report, 0):
        // not worth a message.
        if (value <= sentProgress_) return;
        if (value < 1 && now - lastProgress_ < interval) {
            pendingProgress_ = value;
            return;
        }
        lastProgress_ = now;
        sentProgress_ = value;
        pendingProgress_.reset();
    }
    sendEvent({{"event", "progress"}, {"value", value}});
}

int EngineService::serve() {
    for (;;) {
        std::optional<Json> request;
        try {
            request = channel_.receive();
        } catch (const std::exception&) {
            return 2;
        }
        if (!request) return 0;
        const std::string call = callOf(*request);
        // An ask to abandon a request answered before it came.
        if (call == "abandon") continue;
        // Work the program expects soon: what it will call is loaded now,
        // while nobody waits. Nothing is answered.
        if (call == "prepare") {
            libraries_.prepareFor(*request);
            continue;
        }
        const WorkerAccess access = WorkerAccess::of(*request);
        if (access.resident) {
            // The program sends this worker no request beyond the first
            // one's reach from now on.
            if (!confined_) confineToCall(access);
            confined_ = true;
            if (!sendEvent(answer(*request, true))) return 0;
            if (brokenChannel_) return 2;
            // The program shows the still first; the next request is a
            // still's wait away at least.
            if (call == "framePreview" && !channel_.waitForMessage(kDrawAheadAfter))
                drawNeighbours(*request);
            // An editor asks again at once (a playhead dragged, a step), or
            // after a pause: what a still takes is kept for it, more than
            // that goes back once the worker falls idle.
            if (!channel_.waitForMessage(kIdleAfter))
                freedMemory::giveBackGrowth(freeHeldAfterGiveBack_, kWorthGivingBack);
            continue;
        }
        // Served by a copy of this process, confined to the request and ended
        // after it: this one stays free to serve any other, with what it
        // loaded kept warm, and what the request did to memory goes with the
        // copy.
        libraries_.prepareFor(*request);
        std::fflush(nullptr);
        const pid_t copy = ::fork();
        if (copy < 0) return 2;
        if (copy == 0) {
            sweptRead_.reset();
            // One write for each folder, whole or not at all (a folder left
            // out is swept again by a later copy).
            sweep_->reportTo([pipe = sweptWrite_.get()](const fs::path& folder) {
                const std::string& name = folder.native();
                if (pipe < 0 || name.size() >= PIPE_BUF) return;
                [[maybe_unused]] const ssize_t written = ::write(pipe, name.c_str(), name.size() + 1);
            });
            if (!access.staging.empty())
                OutputTransaction::stageWithin(access.staging, [this](const std::vector<OutputTransaction::Placement>& run) {
                    return placeThroughProgram(run);
                });
            openTestHook();
            if (const char* port = std::getenv("TAMARINDLE_TEST_HIJACK")) {
                const Descriptor report = openHijackReport();
                confineToCall(access);
                tryEscapesForTest(report.get(), std::atoi(port), access);
            } else {
                confineToCall(access);
            }
            const bool sent = sendEvent(answer(*request, false));
            std::fflush(nullptr);
            ::_exit(brokenChannel_ ? 2 : sent ? 0 : kProgramGone);
        }
        const std::optional<int> ended = waitForCopy(copy);
        StrayProcesses::endStrays();
        noteSweptByCopy();
        if (!ended) return 0;
        const int status = *ended;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kProgramGone) return 0;
        // The program reads the copy's end as this worker's: a crash, a kill
        // or the memory ceiling ends the worker the same way.
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            sigset_t signals;
            sigemptyset(&signals);
            sigaddset(&signals, WTERMSIG(status));
            ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
            ::kill(::getpid(), WTERMSIG(status));
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
}

std::optional<int> EngineService::waitForCopy(pid_t copy) {
    const Descriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, copy, 0)));
    bool programGone = false;
    // Without a pidfd (a kernel before 5.3) the copy is only waited for.
    if (ended.get() >= 0) {
        pollfd wait[2] = {{ended.get(), POLLIN, 0}, {channel_.descriptor(), POLLRDHUP, 0}};
        for (;;) {
            if (::poll(wait, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (wait[0].revents != 0) break;
            if (wait[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                programGone = true;
                ::kill(copy, SIGKILL);
                break;
            }
        }
    }
    int status = 0;
    while (::waitpid(copy, &status, 0) < 0 && errno == EINTR) {
    }
    if (programGone) return std::nullopt;
    return status;
}

void EngineService::drawNeighbours(const Json& request) {
    // A step to the next or the previous frame comes at least a still's
    // wait later: its still is drawn by then, and any request stops it.
    try {
        EditorPreviews::drawNeighbours(worker::urlOf(json::required(request, "source"), "source"),
                                       [this] { return channel_.waitForMessage(std::chrono::milliseconds(0)); });
    } catch (const std::exception&) {
        // A request it could not read was answered with its failure.
    }
}

void EngineService::watchForAbandon(const Json& request, ProcessCancellation& cancellation, int done) {
    const std::optional<std::int64_t> number = numberOf(request);
    struct Close {
        WitnessAnswers& answers;
        ~Close() { answers.close(); }
    } close{witnessed_};
    for (;;) {
        if (!channel_.waitForMessage(std::chrono::milliseconds(0))) {
            pollfd wait[2] = {{channel_.descriptor(), POLLIN, 0}, {done, POLLIN, 0}};
            while (::poll(wait, 2, -1) < 0 && errno == EINTR) {
            }
            if (wait[1].revents != 0) return;
        }
        std::optional<Json> message;
        try {
            message = channel_.receive();
        } catch (const std::exception&) {
            brokenChannel_ = true;
        }
        if (message && !brokenChannel_ && isPlaced(*message)) {
            witnessed_.arrive(std::move(*message));
            continue;
        }
        // The program gone or the channel broken: nobody waits for the
        // answer.
        if (!message || brokenChannel_ || callOf(*message) != "abandon") {
            if (message) brokenChannel_ = true;
            cancellation.cancel();
            return;
        }
        if (number && numberOf(*message) == number) cancellation.cancel();
    }
}

std::optional<Json> EngineService::receivePlaced() {
    for (;;) {
        std::optional<Json> message;
        try {
            message = channel_.receive();
        } catch (const std::exception&) {
            brokenChannel_ = true;
        }
        if (message && !brokenChannel_ && isPlaced(*message)) return message;
        if (message && !brokenChannel_ && callOf(*message) == "abandon") {
            if (copyNumber_ && numberOf(*message) == copyNumber_) copyCancellation_->cancel();
            continue;
        }
        // The program gone or the channel broken: nobody waits for the
        // answer.
        if (message) brokenChannel_ = true;
        copyCancellation_->cancel();
        return std::nullopt;
    }
}

Json EngineService::answer(const Json& request, bool resident) {
    Json answer;
    try {
        const auto cancellation = ProcessCancellation::create();
        // The program may ask, while an editor's work runs in this process,
        // that it be abandoned (a still superseded by the next): the work
        // then stops at its next check and fails as cancelled, and this
        // process serves on. A copy's request the program ends with the copy
        // instead, and the worker ends the copy should the program go
        // (waitForCopy): the copy reads the channel only as it waits for the
        // program's answers. A second thread would cost a copy more than a
        // small file's conversion: its start, and each page the copy then
        // writes for the first time flushed from the other processor too.
        Descriptor done;
        std::optional<std::jthread> watch;
        if (resident) {
            done = Descriptor(::eventfd(0, EFD_CLOEXEC));
            if (const int error = errno; done.get() < 0)
                throw std::system_error(error, std::generic_category(), "eventfd");
            witnessed_.open();
            watch.emplace([&] { watchForAbandon(request, *cancellation, done.get()); });
        } else {
            copyCancellation_ = cancellation;
            copyNumber_ = numberOf(request);
        }
        struct Stop {
            int done;
            std::optional<std::jthread>& watch;
            ~Stop() {
                if (!watch) return;
                ::eventfd_write(done, 1);
                watch->join();
            }
        } stop{done.get(), watch};
        limitMemory(request, resident);
        answer = {{"event", "result"}, {"value", handle(request, cancellation)}};
    } catch (...) {
        ConversionFailure failure = ConversionFailure::initFromError(std::current_exception());
        answer = {{"event", "failure"},
                  {"failure", worker::failure(failure)},
                  {"outOfMemory", ranOutOfMemory(failure.details())}};
    }
    StrayProcesses::endStrays();
#ifndef TAMARINDLE_SANITIZED
    // A sanitized build reserves its shadow memory as data: its size
    // says nothing there of what the work left behind. A copy's goes with it.
    if (resident) answer["data"] = dataBytes();
#endif
    {
        std::lock_guard guard(pendingLock_);
        pendingProgress_.reset();
        sentProgress_ = 0;
    }
    return answer;
}

Json EngineService::handle(const Json& request, const std::shared_ptr<ProcessCancellation>& cancellation) {
    json::requireObject(request, "request");
    const std::string call = json::requiredText(request, "call");
    const std::optional<fs::path> helpers = worker::optionalPathOf(request, "helpers");
    const auto progress = [this](double value) { sendProgress(value); };

    if (call == "convert" || call == "convertAll") {
        const ConversionEngine engine(helpers, cancellation, worker::optionalUrlOf(request, "destination"), sweep_);
        const FileFormat target = formatOf(request);
        const auto settings = ConversionSettings::fromJson(json::required(request, "settings"));
        const auto sources = worker::urlsOf(json::required(request, "sources"), "sources");
        if (call == "convert") {
            if (sources.size() != 1) throw ConversionFailure::invalid("This conversion is not supported.");
            return worker::result(engine.convert(sources.front(), target, settings, progress));
        }
        ConversionEngine::BatchReport report;
        // Should this worker end halfway, the program tells by these notes
        // which files were in its hands; it knows which results it placed.
        report.started = [](std::size_t index) { note(worker::batchNote({true, index})); };
        report.ended = [](std::size_t index) { note(worker::batchNote({false, index})); };
        ToolResult result = engine.convertAll(sources, target, settings, progress, report);
        for (ToolItemFailure& failure : result.failures)
            if (ranOutOfMemory(failure.details)) failure.details = "The work needed more memory than it may take.";
        return worker::result(result);
    }
    if (call == "tool") {
        const auto tool = ToolKind::fromRawValue(json::requiredText(request, "tool"));
        if (!tool) throw ConversionFailure::invalid("This tool is not available for the selected files.");
        const ToolEngine engine(helpers, cancellation, worker::optionalUrlOf(request, "destination"), sweep_);
        return worker::result(engine.run(*tool, worker::urlsOf(json::required(request, "files"), "files"),
                                         ToolOptions::fromJson(json::required(request, "options")), progress));
    }
    if (call == "download") {
        const LinkDownloadEngine engine(helpers, cancellation);
        return worker::url(engine.download(DownloadRequest::fromJson(json::required(request, "request")), progress));
    }
    if (call == "references") {
        // The first look at SVGs, before their conversion: what they name
        // that the program may let the conversion read.
        Json found = Json::array();
        for (const FileUrl& file : worker::urlsOf(json::required(request, "files"), "files"))
            for (const fs::path& item : image::svgLocalReferences(file.path(), worker::mostReferences))
                if (found.size() < worker::mostReferences) found.push_back(worker::path(item));
        return found;
    }
    if (call == "thumbnail") {
        const FileUrl file = worker::urlOf(json::required(request, "file"), "file");
        const image::Bitmap decoded = ImageEngine::decodeThumbnail(file.path(), false, json::requiredNumber(request, "width"),
                                                                   json::requiredNumber(request, "height"));
        const image::Bitmap drawn = ImageEngine::previewBitmap(decoded, decoded.width(), decoded.height(), false);
        return worker::picture({drawn.width(), drawn.height(), drawn.rowBytes(),
                                std::string(reinterpret_cast<const char*>(drawn.data()),
                                            drawn.rowBytes() * drawn.height())});
    }
    if (call == "pdfPage") {
        const FileUrl file = worker::urlOf(json::required(request, "file"), "file");
        const PdfDocument document = DocumentEngine::openPDF(file.path());
        const int pageCount = document.pageCount();
        const auto index = std::clamp<std::int64_t>(json::requiredInteger(request, "page"), 0, pageCount - 1);
        const PdfPage page = document.page(static_cast<int>(index));
        const double scale = std::min(json::requiredNumber(request, "width") / page.width(),
                                      json::requiredNumber(request, "height") / page.height());
        const auto side = [scale](double points) {
            return static_cast<std::uint32_t>(
                std::clamp(std::lround(points * scale), 1L, long{EnginePicture::maximumSide}));
        };
        const PixelSize size{side(page.width()), side(page.height())};
        EnginePicture picture{size.width, size.height, std::size_t{size.width} * 4, {}, pageCount};
        picture.pixels.resize(picture.rowBytes * size.height);
        page.render(size, reinterpret_cast<std::uint8_t*>(picture.pixels.data()), picture.rowBytes);
        return worker::picture(picture);
    }
    const EditorPreviews previews(helpers, cancellation);
    if (call == "editorPreviews")
        return worker::loadResult(previews.makePreviews(worker::previewInputOf(json::required(request, "input"))));
    if (call == "timeline") {
        previews.renderTimeline(worker::timelineInputOf(json::required(request, "input")),
                                [this](int index, std::string png) {
                                    sendEvent({{"event", "thumbnail"}, {"index", index}, {"png", worker::bytes(png)}});
                                });
        return nullptr;
    }
    if (call == "framePreview")
        return worker::bytes(previews.renderFramePreview(worker::pathOf(json::required(request, "folder"), "folder"),
                                                         json::requiredNumber(request, "time"),
                                                         worker::urlOf(json::required(request, "source"), "source")));
    if (call == "coverPreview")
        return worker::bytes(previews.renderCoverPreview(worker::urlOf(json::required(request, "file"), "file")));
    if (call == "silence") {
        const auto range = previews.detectSilence(worker::silenceInputOf(json::required(request, "input")));
        return Json::array({range.first, range.second});
    }
    throw ConversionFailure::engine("The engine was asked for work it does not know.");
}

}  // namespace tamarindle

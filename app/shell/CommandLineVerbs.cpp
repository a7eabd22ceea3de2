#include "app/shell/CommandLineVerbs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/IntentFile.h"
#include "app/shell/ProgramCall.h"
#include "app/shell/SessionBus.h"
#include "core/ApplicationFolder.h"
#include "core/Descriptor.h"
#include "core/DisplayText.h"
#include "core/FileUrl.h"
#include "core/ResolvedPath.h"
#include "core/WholeFile.h"
#include "platform/desktop/BusMessage.h"
#include "platform/desktop/BusReader.h"
#include "platform/desktop/TerminationSet.h"
#include "platform/desktop/XdgDirectories.h"

extern char** environ;

namespace tamarindle {

namespace {

constexpr const char* kBusName = "com.tamarindle.Tamarindle";
constexpr const char* kObjectPath = "/com/tamarindle/Tamarindle";
constexpr const char* kActionsInterface = "com.tamarindle.Tamarindle.Actions";
// Where the program serves a caller's Cancel and ReportsOutcomes.
constexpr const char* kCallsPath = "/com/tamarindle/Tamarindle/Calls";
constexpr const char* kCallsInterface = "com.tamarindle.Tamarindle.Calls";
// How long a program that was started may take to serve the bus name.
constexpr std::chrono::seconds kStartTimeout{60};
// How often a start is looked at meanwhile (whether it ended).
constexpr std::chrono::milliseconds kStartPoll{100};
// How many programs a call is handed to while each in turn is quitting.
constexpr int kQuittingAttempts = 3;
// How long an interrupted verb waits for the job's partial output to go
// before it leaves the copy's folder as it is.
constexpr std::chrono::seconds kCleanUpPatience{10};
// How long a request the program should answer at once may take: the bus's
// own default, which a plain second start also waits.
constexpr std::chrono::milliseconds kReplyLimit{25000};

void say(const std::string& text) { std::fprintf(stderr, "tamarindle: %s\n", text.c_str()); }

// A notice (what a job that did its work gave up, or that it made nothing
// smaller) in a form of its own, so that a script tells it from a failure.
void sayNotice(const std::string& text) { say("notice: " + text); }

// The program's name as its Info.json gives it, for the verb's own messages.
const std::string& displayName() {
    static const std::string name = [] {
        try {
            const auto info =
                nlohmann::json::parse(readWholeFile(applicationFolder() / "Contents" / "Info.json"), nullptr, false);
            if (const auto found = info.find("CFBundleDisplayName"); info.is_object() && found != info.end() &&
                                                                     found->is_string())
                return found->get<std::string>();
        } catch (const std::exception&) {
        }
        return std::string("Tamarindle");
    }();
    return name;
}

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The copy of standard input, for the signal handler: it removes the copy
// and its folder (when left empty) before the process ends.
char copyPath[PATH_MAX + 1];
char copyFolder[PATH_MAX + 1];
char copyMark[PATH_MAX + 1];
volatile sig_atomic_t haveCopy = 0;
// The copy's request mark, locked for as long as this process lives, so that
// the program's start-up sweep leaves the copy alone.
Descriptor copyRequest;

extern "C" void interrupted(int signal) {
    if (haveCopy) {
        ::unlink(copyMark);
        ::unlink(copyPath);
        ::rmdir(copyFolder);
    }
    ::_exit(128 + signal);
}

void rememberCopy(const std::filesystem::path& copy) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const std::string folder = copy.parent_path().native();
    const std::string mark = requestMarkOf(copy).native();
    if (copy.native().size() <= PATH_MAX && mark.size() <= PATH_MAX) {
        std::strcpy(copyPath, copy.c_str());
        std::strcpy(copyFolder, folder.c_str());
        std::strcpy(copyMark, mark.c_str());
        haveCopy = 1;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Removes the copy, and its folder once that is empty. After an
// interruption the program is still cancelling the job, whose partial
// output goes only then: the folder is tried for a while.
void forgetCopy(std::chrono::milliseconds patience = {}) {
    if (!haveCopy) return;
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    removeIntentCopy(copyPath);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::access(copyFolder, F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::rmdir(copyFolder);
    }
    haveCopy = 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Until the call is made, an interruption ends the verb at once, removing
// the copy of standard input when there is one; a hang-up ends it at any
// time. A signal the verb was started with ignored stays ignored: `nohup
// tamarindle convert … &` outlives its terminal, and a verb started with &
// from a script is not interrupted by a Ctrl+C meant for the script. In this
// thread only: threads made before keep the signals blocked, as main() left
// them.
void handleInterruptions() {
    struct sigaction action{};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (terminationSet::isIgnored(signal)) continue;
        ::sigaction(signal, &action, nullptr);
        sigaddset(&unblock, signal);
    }
    // A closed output is reported as a failed write, and the copy still goes.
    ::signal(SIGPIPE, SIG_IGN);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

// The desktop program a verb started, until it serves the bus name or ends:
// what it wrote on its standard error meanwhile (the dynamic loader's reason
// when a library is missing) is kept to tell why it did not start.
struct StartedProgram {
    pid_t pid = 0;
    // The read end of its standard error, non-blocking.
    Descriptor errors;
    std::string said;

    // Reads what is there, keeping the last 4 KiB.
    void read() {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(errors.get(), buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<std::size_t>(count));
        if (said.size() > sizeof buffer) said.erase(0, said.size() - sizeof buffer);
    }
};

// Starts the desktop program of this application folder, on its own (its
// own session, no terminal, no standard input or output), so it outlives this
// verb. Its standard error is a pipe to the verb until it has taken the bus
// name, when it puts it away itself (kStartedByVerb); SIGPIPE stays ignored
// until then, so that the verb leaving first costs it nothing. It is named
// as users start it, so it looks the same either way.
std::optional<StartedProgram> startProgram() {
    const std::string program = desktopProgramOf(applicationFolder()).native();
    const std::string name = launcherOf(applicationFolder()).native();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say("Could not start " + program + ": " + std::strerror(errno));
        return std::nullopt;
    }
    StartedProgram started;
    started.errors = Descriptor(pipe[0]);
    const Descriptor errorsEnd(pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (const int fd : {0, 1})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorsEnd.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string mark = std::string(kStartedByVerb) + "=";
    std::vector<std::string> environment{mark + "1"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with(mark)) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
    ::signal(SIGPIPE, SIG_IGN);
    const int error = ::posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        say("Could not start " + program + ": " + std::strerror(error));
        return std::nullopt;
    }
    return started;
}

// Says why the program that was started did not: what it wrote before it
// ended (the loader's message for a missing library), or how it ended.
void sayWhyNotStarted(StartedProgram& started, std::optional<int> status) {
    say(displayName() + " did not start.");
    started.read();
    const std::string said = trimmed(started.said);
    if (!said.empty()) {
        std::size_t start = 0;
        while (start <= said.size()) {
            const std::size_t end = std::min(said.find('\n', start), said.size());
            if (const std::string line = trimmed(said.substr(start, end - start)); !line.empty()) say(line);
            start = end + 1;
        }
    } else if (status && WIFEXITED(*status)) {
        say("It ended with exit status " + std::to_string(WEXITSTATUS(*status)) + ".");
    } else if (status && WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        say("It ended with signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ").");
    }
}

void sayNoBus() { say(displayName() + " needs a D-Bus session bus, and none could be reached."); }

// Makes sure the program serves the bus name: starts it when nothing does
// and waits for the name. The unique name of the program that serves it;
// none when none does. A bus that refused the connection, or ended it, is
// one that could not be reached: the program would not reach it either.
std::optional<std::string> ensureProgram(SessionBus& bus) {
    if (auto owner = bus.ownerOf(kBusName)) return owner;
    if (!bus.isOpen()) {
        sayNoBus();
        return std::nullopt;
    }
    const OwnerWatch watch(bus, kBusName, OwnerWatch::Start::confirmed);
    auto started = startProgram();
    if (!started) return std::nullopt;
    std::optional<int> ended;
    const auto deadline = SessionBus::Clock::now() + kStartTimeout;
    while (!watch.gained() && SessionBus::Clock::now() < deadline) {
        if (bus.waitUntil([&] { return watch.gained(); }, SessionBus::Clock::now() + kStartPoll) ==
            SessionBus::Wake::closed)
            break;
        // A start that ends at once failed, or handed over to a program that
        // started meanwhile: the name tells which.
        started->read();
        int status = 0;
        if (!ended && ::waitpid(started->pid, &status, WNOHANG) == started->pid) ended = status;
        if (ended) break;
    }
    if (auto owner = bus.ownerOf(kBusName)) return owner;
    sayWhyNotStarted(*started, ended);
    return std::nullopt;
}

// The files as the call sends them, and how the user named each.
struct SentFiles {
    std::vector<std::string> urls;
    // By URL: the argument as given, or the name of standard input.
    std::map<std::string, std::string> given;
};

// The program's sentence with the names of the files sent in it as their
// bytes: the program writes a name that is not UTF-8 as text, with U+FFFD
// for what is not, and the verb prints names as they are, on standard error
// as on standard output.
std::string withNamesAsSent(std::string sentence, const SentFiles& files) {
    const auto replaceAll = [&sentence](const std::string& shown, const std::string& bytes) {
        if (shown.empty()) return;
        for (std::size_t at = sentence.find(shown); at != std::string::npos; at = sentence.find(shown, at + bytes.size()))
            sentence.replace(at, shown.size(), bytes);
    };
    for (const std::string& url : files.urls) {
        const auto file = FileUrl::fromAbsoluteString(url);
        if (!file || displayText(file->native()) == file->native()) continue;
        // The whole path first: the name and the stem are in it.
        const std::filesystem::path path = file->path();
        for (const std::string& bytes : {path.native(), path.filename().native(), path.stem().native()})
            replaceAll(displayText(bytes), bytes);
    }
    return sentence;
}

// Absolute paths as the program takes them: "file://" URLs, so that names
// that are not UTF-8 arrive as they are.
std::optional<SentFiles> fileArguments(const VerbRequest& request) {
    SentFiles files;
    const std::filesystem::path here = std::filesystem::current_path();
    for (const std::string& given : request.files) {
        if (given == "-") {
            const auto cacheHome = xdg::cacheHome();
            try {
                auto copy = resolveIntentFile(IntentFile::fromDescriptor(*request.stdinName, STDIN_FILENO),
                                              cacheHome, rememberCopy);
                copyRequest = std::move(copy.request);
                const std::string url = FileUrl(copy.path).absoluteString();
                files.urls.push_back(url);
                files.given.emplace(url, *request.stdinName);
            } catch (const std::exception& error) {
                forgetCopy();
                say(error.what());
                return std::nullopt;
            }
            continue;
        }
        std::filesystem::path path(given);
        if (path.is_relative()) path = here / path;
        const std::string url = FileUrl(resolvedPath(path)).absoluteString();
        files.urls.push_back(url);
        files.given.emplace(url, given);
    }
    return files;
}

// The next argument of the answer when it is a list of strings; empty when
// it is not there.
std::vector<std::string> readStrings(BusReader& reader) {
    return reader.readStrings().value_or(std::vector<std::string>{});
}

// The next argument when it is a string; empty when it is not there.
std::string readString(BusReader& reader) { return reader.readString().value_or(std::string()); }

bool print(const std::string& value, bool nulSeparated) {
    return std::fwrite(value.data(), 1, value.size(), stdout) == value.size() &&
           std::fputc(nulSeparated ? '\0' : '\n', stdout) != EOF;
}

// Prints the outputs' paths, or the texts read; whether all were written.
bool printValues(const std::vector<std::string>& values, const VerbRequest& request) {
    bool written = true;
    for (const std::string& value : values) {
        if (request.verb == VerbRequest::Verb::readQRCodes) {
            written = print(value, request.nulSeparated) && written;
        } else if (const auto output = FileUrl::fromAbsoluteString(value)) {
            written = print(output->native(), request.nulSeparated) && written;
        }
    }
    return written;
}

// One failure a failed job lists: its file's URL (empty for a failure that
// is no one file's), its message, hint and details.
struct ItemFailure {
    std::string file;
    std::string message;
    std::string hint;
    std::string details;
};

// The failures an error of a failed job lists; none from an error without
// them.
std::vector<ItemFailure> readFailures(BusReader& reader) {
    std::vector<ItemFailure> failures;
    for (auto& fields : reader.readStringStructures(4).value_or(std::vector<std::vector<std::string>>{}))
        failures.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])});
    return failures;
}

// What went wrong, with what may be done about it and the details. Where
// the call had several files, each failure comes after the name of its file
// as the user gave it, unless its sentence begins with that name already.
void sayFailures(const std::vector<ItemFailure>& failures, const SentFiles& files) {
    for (const ItemFailure& failure : failures) {
        std::string name;
        if (files.urls.size() > 1) {
            if (const auto found = files.given.find(failure.file); found != files.given.end())
                name = found->second;
            else if (const auto file = FileUrl::fromAbsoluteString(failure.file))
                name = file->native();
        }
        const std::string message = withNamesAsSent(failure.message, files);
        if (name.empty() || message.starts_with(name + ' '))
            say(message);
        else
            say(name + ": " + message);
        for (const std::string& more : {failure.hint, failure.details})
            if (!more.empty()) say(withNamesAsSent(more, files));
    }
}

ProgramCall::Request callsRequest(const char* member) {
    return {.service = kBusName, .path = kCallsPath, .interface = kCallsInterface, .member = member, .arguments = {}};
}

// Asks the program to cancel what this verb asked for, and waits for its
// answer: once given, the job commits nothing more. A second interruption
// leaves without the answer.
void cancelCalls(SessionBus& bus, int interruptions) {
    ProgramCall cancel(bus, callsRequest("Cancel"), kReplyLimit);
    if (cancel.wait(interruptions) == ProgramCall::End::timedOut)
        say(displayName() + " did not confirm that the job was cancelled.");
}

// Tells the program (its unique name) that this verb prints what its calls
// come to, so their jobs are not announced on the desktop as well. A program
// that does not know the request announces them; that is all. The answer is
// waited for: the program takes the request on a thread of its own, and must
// have taken it before the call comes.
void reportOutcomesHere(SessionBus& bus, const std::string& program) {
    bus.ask(BusMessage::methodCall(program, kCallsPath, kCallsInterface, "ReportsOutcomes"), program, kReplyLimit);
}

// Calls `program`, the unique name that serves the program's name.
int call(SessionBus& bus, const VerbRequest& request, std::string program) {
    using Verb = VerbRequest::Verb;
    ProgramCall::Request message{.service = kBusName, .path = kObjectPath, .interface = kActionsInterface,
                                 .member = {}, .arguments = {}};
    SentFiles files;
    if (request.verb == Verb::show) {
        message.member = "ShowHome";
    } else {
        auto sent = fileArguments(request);
        if (!sent) return kVerbFailed;
        files = std::move(*sent);
        const std::vector<std::string>& urls = files.urls;
        const std::string& choice = request.choice;
        if (request.verb == Verb::convert) {
            message.member = "ConvertFiles";
            message.arguments = [&urls, &choice](BusMessage& call) { call.addStrings(urls).addString(choice); };
        } else if (request.verb == Verb::tool) {
            message.member = "RunTool";
            message.arguments = [&urls, &choice](BusMessage& call) { call.addString(choice).addStrings(urls); };
        } else {
            message.member = "ReadQRCodes";
            message.arguments = [&urls](BusMessage& call) { call.addStrings(urls); };
        }
    }

    // From now on SIGINT and SIGTERM are read in the wait: the verb has the
    // job cancelled, then leaves the bus and cleans up.
    terminationSet::block();
    const Descriptor interruptions = terminationSet::open();
    // A program that has begun to quit takes no more calls: the verb waits
    // for it to go and hands the call to a new one.
    std::optional<ProgramCall> programCall;
    for (int attempt = 1;; ++attempt) {
        if (request.verb != Verb::show) reportOutcomesHere(bus, program);
        // Showing the window is quick, and a program that does not answer is
        // given up on as a plain second start gives up on it; a job takes as
        // long as it takes, for as long as the program is there.
        programCall.emplace(bus, message, request.verb == Verb::show ? std::make_optional(kReplyLimit) : std::nullopt,
                            program);
        ProgramCall::End end = programCall->wait(interruptions.get());
        if (end == ProgramCall::End::notServed) {
            // The program was quitting: once it has gone, the call goes to
            // the next one.
            if (attempt == kQuittingAttempts) {
                end = ProgramCall::End::programGone;
            } else {
                switch (waitUntilGone(bus, programCall->program(), kStartTimeout, interruptions.get())) {
                case Gone::yes: break;
                case Gone::interrupted: forgetCopy(); return kVerbInterrupted;
                case Gone::no:
                    forgetCopy();
                    say(displayName() + " is quitting and has not ended; try again once it has.");
                    return kVerbFailed;
                }
                auto next = ensureProgram(bus);
                if (!next) {
                    forgetCopy();
                    return kVerbFailed;
                }
                program = std::move(*next);
                continue;
            }
        }
        switch (end) {
        case ProgramCall::End::interrupted:
            cancelCalls(bus, interruptions.get());
            bus.close();
            forgetCopy(kCleanUpPatience);
            return kVerbInterrupted;
        case ProgramCall::End::timedOut:
            forgetCopy();
            say(displayName() + " did not answer.");
            return kVerbFailed;
        case ProgramCall::End::programGone:
        case ProgramCall::End::notServed:
            forgetCopy();
            say(displayName() + " quit before it answered.");
            return kVerbFailed;
        case ProgramCall::End::answered: break;
        }
        break;
    }
    forgetCopy();
    const BusMessage& answer = programCall->reply();
    BusReader reply = answer.reader();
    if (answer.isError()) {
        // The sentence, then the hint and the details a failed job adds, and
        // what it did all the same; the bus's own errors carry the sentence
        // alone.
        const std::string sentence = readString(reply);
        const std::string hint = readString(reply);
        const std::string details = readString(reply);
        const std::vector<std::string> values = readStrings(reply);
        const std::vector<std::string> notices = readStrings(reply);
        if (const auto failures = readFailures(reply); !failures.empty()) {
            // A job that failed for some files gives what the others made,
            // as it would without failures, and names each file that failed.
            printValues(values, request);
            std::fflush(stdout);
            for (const std::string& notice : notices) sayNotice(withNamesAsSent(notice, files));
            sayFailures(failures, files);
        } else {
            say(withNamesAsSent(sentence, files));
            for (const std::string& line : {hint, details})
                if (!line.empty()) say(withNamesAsSent(line, files));
        }
        return kVerbFailed;
    }
    const std::vector<std::string> values = readStrings(reply);
    for (const std::string& notice : readStrings(reply)) sayNotice(withNamesAsSent(notice, files));
    bool written = request.verb == Verb::show || printValues(values, request);
    written = std::fflush(stdout) == 0 && written;
    return written ? kVerbSucceeded : kVerbFailed;
}

}  // namespace

int carryOutVerb(const VerbRequest& request) {
    // Connected while the signals are still blocked (as main() left them).
    auto bus = SessionBus::open();
    handleInterruptions();
    if (!bus) {
        sayNoBus();
        return kVerbFailed;
    }
    auto program = ensureProgram(*bus);
    if (!program) return kVerbFailed;
    return call(*bus, request, std::move(*program));
}

}  // namespace tamarindle

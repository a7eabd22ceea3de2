#include "app/shell/CommandLineVerbs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include "app/shell/IntentFile.h"
#include "app/shell/ProgramCall.h"
#include "app/shell/ShortcutVocabulary.h"
#include "core/ApplicationFolder.h"
#include "core/Descriptor.h"
#include "core/FileUrl.h"
#include "core/ResolvedPath.h"
#include "platform/desktop/ActionItemFailure.h"
#include "platform/desktop/ActionsAdaptor.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/CallerWatch.h"
#include "platform/desktop/TerminationSignals.h"
#include "platform/desktop/XdgDirectories.h"

extern char** environ;

namespace tamarindle {

namespace {

constexpr const char* kBusName = "com.tamarindle.Tamarindle";
constexpr const char* kObjectPath = "/com/tamarindle/Tamarindle";
// How long a program that was started may take to serve the bus name.
constexpr int kStartTimeoutMilliseconds = 60000;
// How many programs a call is handed to while each in turn is quitting.
constexpr int kQuittingAttempts = 3;
// How long an interrupted verb waits for the job's partial output to go
// before it leaves the copy's folder as it is.
constexpr std::chrono::seconds kCleanUpPatience{10};
// How long a request the program should answer at once may take: the bus's
// own default, which a plain second start also waits.
constexpr std::chrono::milliseconds kReplyLimit{25000};
// The verb's own connection, closed when it is interrupted.
constexpr const char* kConnectionName = "tamarindle-verb";

QString tr(const char* text) { return QCoreApplication::translate("CommandLineVerbs", text); }

void say(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "tamarindle: %s\n", bytes.constData());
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
        if (TerminationSignals::isIgnored(signal)) continue;
        ::sigaction(signal, &action, nullptr);
        sigaddset(&unblock, signal);
    }
    // A closed output is reported as a failed write, and the copy still goes.
    ::signal(SIGPIPE, SIG_IGN);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Closes the connection (its last user), which the program reads as the
// caller leaving.
void leaveBus(QDBusConnection& bus) {
    bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
}

// Waits until the bus's own thread is done with an answer that was an error.
// Qt's thread wakes the caller first and only then announces the failed call
// to the connection's listeners; a verb that ended at once could take Qt's
// type registry down under that announcement, which then printed warnings
// after the verb's own message. The thread handles the bus's messages one at
// a time, so an answered round trip means it has moved past the error.
void settle(QDBusConnection& bus) {
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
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
        say(tr("Could not start %1: %2").arg(QString::fromStdString(program), std::strerror(errno)));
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
        say(tr("Could not start %1: %2").arg(QString::fromStdString(program), std::strerror(error)));
        return std::nullopt;
    }
    return started;
}

// Says why the program that was started did not: what it wrote before it
// ended (the loader's message for a missing library), or how it ended.
void sayWhyNotStarted(StartedProgram& started, std::optional<int> status) {
    say(tr("%1 did not start.").arg(BundleInfo::main().displayName()));
    started.read();
    const QString said = QString::fromLocal8Bit(started.said).trimmed();
    if (!said.isEmpty()) {
        for (const QString& line : said.split(u'\n', Qt::SkipEmptyParts)) say(line.trimmed());
    } else if (status && WIFEXITED(*status)) {
        say(tr("It ended with exit status %1.").arg(WEXITSTATUS(*status)));
    } else if (status && WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        say(tr("It ended with signal %1 (%2).").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal))));
    }
}

// Makes sure the program serves the bus name: starts it when nothing does
// and waits for the name.
bool ensureProgram(QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.interface();
    const QString name = QString::fromLatin1(kBusName);
    if (names->isServiceRegistered(name).value()) return true;

    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    auto started = startProgram();
    if (!started) return false;
    std::optional<int> ended;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A start that ends at once failed, or handed over to a program that
        // started meanwhile: the name tells which.
        started->read();
        int status = 0;
        if (!ended && ::waitpid(started->pid, &status, WNOHANG) == started->pid) ended = status;
        if (ended || names->isServiceRegistered(name).value()) loop.quit();
    });
    poll.start(100);
    QTimer::singleShot(kStartTimeoutMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    if (names->isServiceRegistered(name).value()) return true;
    sayWhyNotStarted(*started, ended);
    return false;
}

// The files as the call sends them, and how the user named each.
struct SentFiles {
    QStringList urls;
    // By URL: the argument as given, or the name of standard input.
    std::map<QString, std::string> given;
};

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
                const QString url = QString::fromStdString(FileUrl(copy.path).absoluteString());
                files.urls.append(url);
                files.given.emplace(url, *request.stdinName);
            } catch (const std::exception& error) {
                forgetCopy();
                say(QString::fromLocal8Bit(error.what()));
                return std::nullopt;
            }
            continue;
        }
        std::filesystem::path path(given);
        if (path.is_relative()) path = here / path;
        const QString url = QString::fromStdString(FileUrl(resolvedPath(path)).absoluteString());
        files.urls.append(url);
        files.given.emplace(url, given);
    }
    return files;
}

bool print(const std::string& value, bool nulSeparated) {
    return std::fwrite(value.data(), 1, value.size(), stdout) == value.size() &&
           std::fputc(nulSeparated ? '\0' : '\n', stdout) != EOF;
}

// Prints the outputs' paths, or the texts read; whether all were written.
bool printValues(const QStringList& values, const VerbRequest& request) {
    bool written = true;
    for (const QString& value : values) {
        if (request.verb == VerbRequest::Verb::readQRCodes) {
            written = print(value.toStdString(), request.nulSeparated) && written;
        } else if (const auto output = FileUrl::fromAbsoluteString(value.toStdString())) {
            written = print(output->native(), request.nulSeparated) && written;
        }
    }
    return written;
}

// The failures an error of a failed job lists; none from an error without
// them.
QList<ActionItemFailure> failuresOf(const QDBusMessage& error) {
    const QVariant list = error.arguments().value(5);
    if (!list.canConvert<QDBusArgument>() || list.value<QDBusArgument>().currentSignature() != "a(ssss)") return {};
    return qdbus_cast<QList<ActionItemFailure>>(list);
}

// What went wrong, with what may be done about it and the details. Where
// the call had several files, each failure comes after the name of its file
// as the user gave it, unless its sentence begins with that name already.
void sayFailures(const QList<ActionItemFailure>& failures, const SentFiles& files) {
    for (const ActionItemFailure& failure : failures) {
        std::string name;
        if (files.urls.size() > 1) {
            if (const auto found = files.given.find(failure.file); found != files.given.end())
                name = found->second;
            else if (const auto file = FileUrl::fromAbsoluteString(failure.file.toStdString()))
                name = file->native();
        }
        const QByteArray message = failure.message.toLocal8Bit();
        if (name.empty() || message.startsWith(QByteArray::fromStdString(name + ' ')))
            std::fprintf(stderr, "tamarindle: %s\n", message.constData());
        else
            std::fprintf(stderr, "tamarindle: %s: %s\n", name.c_str(), message.constData());
        for (const QString& more : {failure.hint, failure.details})
            if (!more.isEmpty()) say(more);
    }
}

// Asks the program to cancel what this verb asked for, and waits for its
// answer: once given, the job commits nothing more.
void cancelCalls(QDBusConnection& bus, TerminationSignals& terminations) {
    const QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName),
                                                                QString::fromLatin1(CallerWatch::objectPath),
                                                                QString::fromLatin1(CallerWatch::interfaceName),
                                                                QStringLiteral("Cancel"));
    ProgramCall cancel(bus, message, kReplyLimit);
    // A second interruption leaves without the answer.
    QObject::connect(&terminations, &TerminationSignals::received, &cancel, &ProgramCall::interrupt);
    if (cancel.wait() == ProgramCall::End::timedOut)
        say(tr("%1 did not confirm that the job was cancelled.").arg(BundleInfo::main().displayName()));
}

// Tells the program that this verb prints what its calls come to, so their
// jobs are not announced on the desktop as well. A program that does not
// know the request announces them; that is all.
void reportOutcomesHere(QDBusConnection& bus) {
    const QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName),
                                                                QString::fromLatin1(CallerWatch::objectPath),
                                                                QString::fromLatin1(CallerWatch::interfaceName),
                                                                QStringLiteral("ReportsOutcomes"));
    bus.call(message, QDBus::Block, static_cast<int>(kReplyLimit.count()));
}

enum class Gone { yes, no, interrupted };

// Waits for the program (its unique name) to leave the bus, for as long as a
// start may take.
Gone waitUntilGone(QDBusConnection& bus, const QString& program, TerminationSignals& terminations) {
    if (program.isEmpty()) return Gone::yes;
    QDBusConnectionInterface* names = bus.interface();
    QDBusServiceWatcher watcher(program, bus, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    bool interrupted = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QObject::connect(&terminations, &TerminationSignals::received, &loop, [&] {
        interrupted = true;
        loop.quit();
    });
    QTimer::singleShot(kStartTimeoutMilliseconds, &loop, &QEventLoop::quit);
    // Unique names are never given again: once gone, gone for good.
    if (names->isServiceRegistered(program).value()) loop.exec();
    if (interrupted) return Gone::interrupted;
    return names->isServiceRegistered(program).value() ? Gone::no : Gone::yes;
}

int call(QDBusConnection& bus, const VerbRequest& request) {
    using Verb = VerbRequest::Verb;
    // Every answer is read into values, whether or not the verb looks at it
    // (an interrupted verb's job still answers): the failures' type must be
    // known before the first.
    registerActionItemFailure();
    QString method;
    QVariantList arguments;
    SentFiles files;
    if (request.verb == Verb::show) {
        method = QStringLiteral("ShowHome");
    } else {
        auto sent = fileArguments(request);
        if (!sent) return kVerbFailed;
        files = std::move(*sent);
        if (request.verb == Verb::convert) {
            method = QStringLiteral("ConvertFiles");
            arguments = {files.urls, QString::fromStdString(request.choice)};
        } else if (request.verb == Verb::tool) {
            method = QStringLiteral("RunTool");
            arguments = {QString::fromStdString(request.choice), files.urls};
        } else {
            method = QStringLiteral("ReadQRCodes");
            arguments = {files.urls};
        }
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath),
                                                          QString::fromLatin1(ActionsAdaptor::interfaceName), method);
    message.setArguments(arguments);

    // From now on SIGINT and SIGTERM are read in the loop: the verb has the
    // job cancelled, then leaves the bus and cleans up.
    TerminationSignals::block();
    TerminationSignals terminations;
    // A program that has begun to quit takes no more calls: the verb waits
    // for it to go and hands the call to a new one.
    QDBusMessage reply;
    for (int attempt = 1;; ++attempt) {
        if (request.verb != Verb::show) reportOutcomesHere(bus);
        // Showing the window is quick, and a program that does not answer is
        // given up on as a plain second start gives up on it; a job takes as
        // long as it takes, for as long as the program is there.
        ProgramCall programCall(bus, message,
                                request.verb == Verb::show ? std::make_optional(kReplyLimit) : std::nullopt);
        QObject::connect(&terminations, &TerminationSignals::received, &programCall, &ProgramCall::interrupt);
        ProgramCall::End end = programCall.wait();
        if (end == ProgramCall::End::notServed) {
            // The program was quitting: once it has gone, the call goes to
            // the next one.
            if (attempt == kQuittingAttempts) {
                end = ProgramCall::End::programGone;
            } else {
                switch (waitUntilGone(bus, programCall.program(), terminations)) {
                case Gone::yes: break;
                case Gone::interrupted: forgetCopy(); return kVerbInterrupted;
                case Gone::no:
                    forgetCopy();
                    say(tr("%1 is quitting and has not ended; try again once it has.")
                            .arg(BundleInfo::main().displayName()));
                    return kVerbFailed;
                }
                if (!ensureProgram(bus)) {
                    forgetCopy();
                    return kVerbFailed;
                }
                continue;
            }
        }
        switch (end) {
        case ProgramCall::End::interrupted:
            cancelCalls(bus, terminations);
            leaveBus(bus);
            forgetCopy(kCleanUpPatience);
            return kVerbInterrupted;
        case ProgramCall::End::timedOut:
            forgetCopy();
            say(tr("%1 did not answer.").arg(BundleInfo::main().displayName()));
            return kVerbFailed;
        case ProgramCall::End::programGone:
        case ProgramCall::End::notServed:
            forgetCopy();
            say(tr("%1 quit before it answered.").arg(BundleInfo::main().displayName()));
            return kVerbFailed;
        case ProgramCall::End::answered: break;
        }
        reply = programCall.reply();
        break;
    }
    forgetCopy();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QVariantList more = reply.arguments();
        if (const auto failures = failuresOf(reply); !failures.isEmpty()) {
            // A job that failed for some files gives what the others made,
            // as it would without failures, and names each file that failed.
            printValues(more.value(3).toStringList(), request);
            std::fflush(stdout);
            for (const QString& notice : more.value(4).toStringList()) say(notice);
            sayFailures(failures, files);
        } else {
            // The sentence, then the hint and the details a failed job adds.
            say(reply.errorMessage());
            for (const QVariant& line : more.mid(1, 2))
                if (const QString text = line.toString(); !text.isEmpty()) say(text);
        }
        settle(bus);
        return kVerbFailed;
    }
    for (const QString& notice : reply.arguments().value(1).toStringList()) say(notice);
    bool written = request.verb == Verb::show || printValues(reply.arguments().value(0).toStringList(), request);
    written = std::fflush(stdout) == 0 && written;
    return written ? kVerbSucceeded : kVerbFailed;
}

}  // namespace

bool isVerb(std::string_view first) {
    return first == "convert" || first == "tool" || first == "read-qr" || first == "show" || first == "--help" ||
           first == "-h" || first == "--version";
}

std::variant<VerbRequest, std::string> parseVerb(const std::vector<std::string>& arguments) {
    using Verb = VerbRequest::Verb;
    VerbRequest request;
    if (arguments.empty()) return std::string("no verb given");
    const std::string& verb = arguments.front();
    if (verb == "convert") request.verb = Verb::convert;
    else if (verb == "tool") request.verb = Verb::tool;
    else if (verb == "read-qr") request.verb = Verb::readQRCodes;
    else if (verb == "show") request.verb = Verb::show;
    else if (verb == "--help" || verb == "-h") request.verb = Verb::help;
    else if (verb == "--version") request.verb = Verb::version;
    else return "unknown verb \u201c" + verb + "\u201d";
    if (request.verb == Verb::version) {
        if (arguments.size() > 1) return std::string("--version takes nothing more");
        return request;
    }

    std::optional<std::string> target;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto valueOf = [&](std::string_view option) -> std::optional<std::string> {
            if (argument.size() > option.size() && argument.starts_with(option) && argument[option.size()] == '=')
                return argument.substr(option.size() + 1);
            if (argument != option || i + 1 == arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            request.verb = Verb::help;
            return request;
        } else if (argument == "-0" || argument == "--null") {
            request.nulSeparated = true;
        } else if (argument.starts_with("--to") && request.verb == Verb::convert) {
            target = valueOf("--to");
            if (!target) return std::string("--to needs a format");
        } else if (argument.starts_with("--name")) {
            request.stdinName = valueOf("--name");
            if (!request.stdinName) return std::string("--name needs a file name");
        } else {
            return "unknown option \u201c" + argument + "\u201d";
        }
    }
    if (request.verb == Verb::help) return request;
    if (request.verb == Verb::show) {
        if (!operands.empty() || request.stdinName || request.nulSeparated) return std::string("show takes nothing more");
        return request;
    }
    if (request.verb == Verb::convert) {
        if (!target) return std::string("convert needs --to FORMAT");
        request.choice = *target;
    } else if (request.verb == Verb::tool) {
        if (operands.empty()) return std::string("tool needs a TOOL");
        request.choice = operands.front();
        operands.erase(operands.begin());
    }
    if (operands.empty()) return std::string("no FILE given");
    const auto stdinCount = std::count(operands.begin(), operands.end(), "-");
    if (stdinCount > 1) return std::string("standard input (-) can be given once");
    if (stdinCount == 1 && !request.stdinName) return std::string("standard input (-) needs --name NAME");
    if (stdinCount == 0 && request.stdinName) return std::string("--name names standard input (-), which is not given");
    request.files = std::move(operands);
    return request;
}

QString verbUsage() {
    QString text = tr("Usage: tamarindle [FILE…]\n"
                      "       tamarindle convert --to FORMAT [-0] FILE…\n"
                      "       tamarindle tool TOOL [-0] FILE…\n"
                      "       tamarindle read-qr [-0] FILE…\n"
                      "       tamarindle show\n"
                      "       tamarindle --version\n"
                      "\n"
                      "Without a verb, %1 starts (or comes forward) and offers what it can do with the files.\n"
                      "The verbs ask it to convert the files, run a tool on them or read their QR codes, wait for\n"
                      "the job and print the results, one per line (-0: each ended by a NUL byte). \"show\" opens\n"
                      "its window at Home. A FILE of - is read from standard input and named by --name NAME.\n"
                      "Each file that fails is named on standard error, and the results of the others are printed.\n"
                      "Exit status: 0 done, 1 failed (any file), 2 wrong usage, 130 interrupted (the job is cancelled).\n")
                       .arg(BundleInfo::main().displayName());
    text += QLatin1Char('\n') + tr("Formats for convert --to:") + QLatin1Char('\n');
    for (const FileFormat format : shortcutVocabulary::formats())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromUtf8(format.rawValue().data(), static_cast<qsizetype>(format.rawValue().size())), -8)
                    .arg(shortcutVocabulary::formatTitle(format));
    text += QLatin1Char('\n') + tr("Tools for tool:") + QLatin1Char('\n');
    for (const ToolKind tool : shortcutVocabulary::tools())
        text += QStringLiteral("  %1 %2: %3\n")
                    .arg(QString::fromUtf8(tool.rawValue().data(), static_cast<qsizetype>(tool.rawValue().size())), -16)
                    .arg(shortcutVocabulary::toolTitle(tool), shortcutVocabulary::toolSubtitle(tool));
    return text;
}

QString versionLine() {
    return QStringLiteral("tamarindle %1\n")
        .arg(BundleInfo::main().text(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("\u2013")));
}

int usageError(const std::string& problem) {
    say(QString::fromStdString(problem));
    std::fprintf(stderr, "%s", verbUsage().toLocal8Bit().constData());
    return kVerbUsage;
}

int runVerb(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    QCoreApplication application(argc, argv);
    const auto parsed = parseVerb(arguments);
    if (const auto* problem = std::get_if<std::string>(&parsed)) return usageError(*problem);
    const auto& request = std::get<VerbRequest>(parsed);
    if (request.verb == VerbRequest::Verb::help) {
        std::fputs(verbUsage().toLocal8Bit().constData(), stdout);
        return kVerbSucceeded;
    }
    if (request.verb == VerbRequest::Verb::version) {
        std::fputs(versionLine().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? kVerbSucceeded : kVerbFailed;
    }
    // Connected while the signals are still blocked, so the bus's own thread
    // keeps them blocked and only this thread takes an interruption.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kConnectionName));
    handleInterruptions();
    if (!bus.isConnected()) {
        say(tr("%1 needs a D-Bus session bus, and none could be reached.").arg(BundleInfo::main().displayName()));
        return kVerbFailed;
    }
    if (!ensureProgram(bus)) return kVerbFailed;
    return call(bus, request);
}

}  // namespace tamarindle

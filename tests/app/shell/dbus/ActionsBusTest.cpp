#include <chrono>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/shell/ShortcutActions.h"
#include "platform/desktop/ActionsAdaptor.h"
#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/CallerWatch.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

constexpr const char* kPath = "/com/tamarindle/Tamarindle";

// The actions served on the test's bus over a job center whose engine waits
// for the test, and a caller on a connection of its own.
struct ActionsBus {
    ActionsBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // As in the program: beside the application interface, at one path.
        EXPECT_EQ(application.start(bus, {}).outcome, ApplicationService::Start::Outcome::primary);
    }
    ~ActionsBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kPath);
        bus.unregisterService(QStringLiteral("com.tamarindle.Tamarindle"));
        leave();
    }
    // The caller's connection closes (once no object holds it).
    void leave() {
        caller.reset();
        QDBusConnection::disconnectFromBus(callerName);
    }

    QDBusPendingCall call(const QString& method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("com.tamarindle.Tamarindle"), kPath,
                                                      ActionsAdaptor::interfaceName, method);
        message.setArguments(arguments);
        return caller->asyncCall(message, INT_MAX);
    }
    // Waits for the answer: "error <name>: <message>" or the values joined by "|".
    // The actions answer on this thread: wait with the events running.
    static std::string answer(QDBusPendingCall pending) {
        if (!test::waitUntil([&] { return pending.isFinished(); })) return "no answer";
        const QDBusMessage reply = pending.reply();
        if (reply.type() == QDBusMessage::ErrorMessage)
            return "error " + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        return reply.arguments().value(0).toStringList().join(u'|').toStdString();
    }
    std::string uri(const char* name) const { return jobs.file(name).absoluteString(); }
    QString path(const char* name) const { return QString::fromStdString(jobs.file(name).native()); }

    test::LatchedJobCenter jobs;
    test::Events events;
    test::FakeMainWindow mainWindow{events};
    ShortcutActions::Services actionServices{.jobs = jobs.center.get(), .mainWindow = [this] { return &mainWindow; }};
    // A test may end them as the program's end when it quits; no call comes after.
    std::optional<ShortcutActions> actions{std::in_place, actionServices};
    ApplicationService application;
    ActionsAdaptor* adaptor = new ActionsAdaptor(&application, QDBusConnection::sessionBus(), actions->handlers());
    QString callerName = QStringLiteral("caller");
    std::optional<QDBusConnection> caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, callerName);
};

const std::string kError = "error com.tamarindle.Tamarindle.Error.";

TEST(ActionsBus, RefusedRequestsSubmitNothing) {
    ActionsBus bus;
    const QString png = bus.path("a.png");
    struct Case {
        QString method;
        QVariantList arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"ConvertFiles", {QStringList{png}, "gzip"}, kError + "CannotConvert: a.png can\u2019t be converted to GZIP."},
        {"ConvertFiles", {QStringList{png}, "png"}, kError + "CannotConvert: a.png can\u2019t be converted to PNG."},
        {"ConvertFiles", {QStringList{png, bus.path("notes.xyz")}, "mp3"},
         kError + "CannotConvert: a.png can\u2019t be converted to MP3."},
        {"ConvertFiles", {QStringList{png}, "avif"}, kError + "Unsupported: That option isn\u2019t supported."},
        {"ConvertFiles", {QStringList{png}, "JPG"}, kError + "Unsupported: That option isn\u2019t supported."},
        {"RunTool", {"muteVideo", QStringList{png}},
         kError + "ToolUnavailable: Remove Audio from Video can\u2019t be used with this file."},
        {"RunTool", {"compress", QStringList{}}, kError + "ToolUnavailable: Compress can\u2019t be used with these files."},
        {"RunTool", {"compress", QStringList{bus.path("notes.xyz"), bus.path("b.xyz")}},
         kError + "ToolUnavailable: Compress can\u2019t be used with this file."},
        {"RunTool", {"mergePDF", QStringList{bus.path("a.pdf"), png}},
         kError + "ToolUnavailable: Merge PDFs can\u2019t be used with these files."},
        {"RunTool", {"cropImage", QStringList{png}}, kError + "Unsupported: That option isn\u2019t supported."},
        {"ConvertFiles", {QStringList{"a.png"}, "jpg"},
         "error org.freedesktop.DBus.Error.InvalidArgs: \u201ca.png\u201d is neither an absolute path nor a file URL."},
        {"ReadQRCodes", {QStringList{png + ".gone"}},
         "error org.freedesktop.DBus.Error.InvalidArgs: There is no file at " + png.toStdString() + ".gone."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionsBus::answer(bus.call(c.method, c.arguments)), c.expected) << c.expected;
    EXPECT_TRUE(bus.jobs.center->jobs().empty());
    EXPECT_EQ(bus.jobs.engine->started(), 0u);
}

TEST(ActionsBus, ConvertingNothingEndsAsAFailedJob) {
    ActionsBus bus;
    auto pending = bus.call("ConvertFiles", {QStringList{}, "jpg"});
    EXPECT_EQ(ActionsBus::answer(pending), kError + "Failed: Choose a nonempty selection of distinct files.");
    // A failure of no one file.
    EXPECT_EQ(qdbus_cast<QList<ActionItemFailure>>(pending.reply().arguments().value(5)),
              (QList<ActionItemFailure>{{"", "Choose a nonempty selection of distinct files.", "", ""}}));
    ASSERT_EQ(bus.jobs.center->jobs().size(), 1u);
    EXPECT_EQ(bus.jobs.center->jobs().front()->state(), Job::State::failed);
}

TEST(ActionsBus, AJobsOutputsComeBackAsUrlsInOrder) {
    ActionsBus bus;
    // An alias counts as its format; paths and URLs may be mixed.
    auto pending = bus.call("ConvertFiles", {QStringList{QString::fromStdString(bus.uri("IMG.JPEG")),
                                                         bus.path("b c.webp")},
                                             "png"});
    // The files' batches run one after the other.
    const FileUrl first = bus.jobs.file("IMG.png"), second = bus.jobs.file("b c.png");
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    bus.jobs.engine->finish(bus.jobs.engine->indexOf("IMG.JPEG"), ToolResult{{first}, {}, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 2; }));
    bus.jobs.engine->finish(bus.jobs.engine->indexOf("b c.webp"), ToolResult{{second}, {}, {}, {}});
    EXPECT_EQ(ActionsBus::answer(pending), first.absoluteString() + "|" + second.absoluteString());
    EXPECT_EQ(bus.jobs.engine->call(0).what, "convert.png");
}

TEST(ActionsBus, QRCodesComeBackAsTheirTexts) {
    ActionsBus bus;
    auto pending = bus.call("ReadQRCodes", {QStringList{bus.path("codes.pdf")}});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    ToolResult result;
    result.qr = {{"codes.pdf", 1, "first"}, {"codes.pdf", 2, "second line\nmore"}};
    bus.jobs.engine->finish(0, result);
    EXPECT_EQ(ActionsBus::answer(pending), "first|second line\nmore");
}

TEST(ActionsBus, FailuresAndCancellationsAreReportedAsSuch) {
    ActionsBus bus;
    auto failing = bus.call("RunTool", {"compress", QStringList{bus.path("a.png")}});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    bus.jobs.engine->finish(0, ConversionFailure::invalid("The image is damaged."));
    EXPECT_EQ(ActionsBus::answer(failing), kError + "Failed: The image is damaged.");

    auto cancelled = bus.call("RunTool", {"compress", QStringList{bus.path("b.png")}});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 2; }));
    bus.jobs.center->cancel(bus.jobs.center->jobs().front());
    EXPECT_EQ(ActionsBus::answer(cancelled), kError + "Cancelled: The job was cancelled.");
}

// The program goes while a verb's call waits for its job, before its loop
// has seen the job end (the center finished it, the waiter's look comes a
// turn of the loop later) or while the job still runs. The call gets the
// job's end as it stands: "quitting" would have the verb make the call again
// to a new program, which would do the work anew.
TEST(ActionsBus, ACallWaitingAsTheProgramGoesGetsItsJobsEnd) {
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "ended" : "running");
        ActionsBus bus;
        auto pending = bus.call("ConvertFiles", {QStringList{bus.path("a.png")}, "jpg"});
        ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
        const std::shared_ptr<Job> job = bus.jobs.center->jobs().front();
        const FileUrl written = bus.jobs.file("a.jpg");
        if (ended) {
            bus.jobs.engine->finish(0, ToolResult{{written}, {}, {}, {}});
            // The center's events only, as they come from the engine's thread.
            const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
            while (job->isActive() && std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::sendPostedEvents(bus.jobs.center.get());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(job->state(), Job::State::succeeded);
        }
        bus.actions.reset();
        EXPECT_EQ(ActionsBus::answer(pending),
                  ended ? written.absoluteString() : kError + "Cancelled: The job was cancelled.");
        EXPECT_EQ(bus.jobs.engine->call(0).cancellation->isCancelled(), !ended);
    }
}

// A file the target does not take fails alone, before the job, with the
// sentence it would get alone; the error of a call that lost some files
// still carries what the others made and names every failure with its file,
// in the order of the files; a notice of one file among several names it.
TEST(ActionsBus, ACallWithFailuresKeepsTheOthersResultsAndNamesEachFailure) {
    ActionsBus bus;
    auto pending = bus.call("ConvertFiles", {QStringList{bus.path("notes.xyz"), bus.path("a.png"), bus.path("b.png")},
                                             "jpg"});
    const FileUrl written = bus.jobs.file("a.jpg");
    const auto damaged = ConversionFailure::failed("b.png is damaged.", "Try another copy.", "bad chunk");
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    bus.jobs.engine->finish(bus.jobs.engine->indexOf("a.png"),
                            ToolResult{{written}, {}, {"Transparency was flattened."}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 2; }));
    bus.jobs.engine->finish(bus.jobs.engine->indexOf("b.png"), damaged);
    ASSERT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));

    const QDBusMessage reply = pending.reply();
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), "com.tamarindle.Tamarindle.Error.Failed");
    EXPECT_EQ(reply.errorMessage(), "notes.xyz can\u2019t be converted to JPG.");
    const QVariantList arguments = reply.arguments();
    ASSERT_EQ(arguments.size(), 6) << reply.signature().toStdString();
    EXPECT_EQ(reply.signature(), "sssasasa(ssss)");
    EXPECT_EQ(arguments[1].toString(), "");
    EXPECT_EQ(arguments[3].toStringList(), QStringList{QString::fromStdString(written.absoluteString())});
    EXPECT_EQ(arguments[4].toStringList(), QStringList{"a.png: Transparency was flattened."});
    const auto failures = qdbus_cast<QList<ActionItemFailure>>(arguments[5]);
    const QList<ActionItemFailure> expected{
        {QString::fromStdString(bus.uri("notes.xyz")), "notes.xyz can\u2019t be converted to JPG.", "", ""},
        {QString::fromStdString(bus.uri("b.png")), "b.png is damaged.", "Try another copy.", "bad chunk"},
    };
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(bus.jobs.engine->started(), 2u);
}

// A caller that prints what its calls come to (the command-line verbs) says
// so first; its jobs end with nothing shown on the desktop, those of others
// as always.
TEST(ActionsBus, AJobOfACallerThatReportsItselfGetsNoFeedback) {
    ActionsBus bus;
    std::vector<bool> finished;
    bus.jobs.center->setOnFinish([&](const std::shared_ptr<Job>& job) { finished.push_back(job->reportedByCaller()); });
    const auto run = [&](const char* name) {
        auto pending = bus.call("ConvertFiles", {QStringList{bus.path(name)}, "jpg"});
        const auto index = bus.jobs.engine->started();
        EXPECT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == index + 1; }));
        bus.jobs.engine->finish(index, ToolResult{{bus.jobs.file("out.jpg")}, {}, {}, {}});
        EXPECT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
    };
    run("a.png");
    EXPECT_EQ(finished, std::vector<bool>{false});
    const auto reports = QDBusMessage::createMethodCall(QStringLiteral("com.tamarindle.Tamarindle"),
                                                        CallerWatch::objectPath, CallerWatch::interfaceName,
                                                        QStringLiteral("ReportsOutcomes"));
    EXPECT_EQ(bus.caller->call(reports, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    run("b.png");
    EXPECT_EQ(finished, std::vector<bool>{false});
    ASSERT_EQ(bus.jobs.center->jobs().size(), 2u);
    EXPECT_TRUE(bus.jobs.center->jobs().front()->reportedByCaller());
    EXPECT_EQ(bus.jobs.center->jobs().front()->state(), Job::State::succeeded);
}

// Waits without handling this thread's events, as a stalled main thread of
// the program would.
bool cancelledWithoutEvents(const std::shared_ptr<ProcessCancellation>& token) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!token->isCancelled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return token->isCancelled();
}

TEST(ActionsBus, ACallerLeavingTheBusCancelsItsJobWhateverTheMainThreadDoes) {
    ActionsBus bus;
    bus.call("ConvertFiles", {QStringList{bus.path("a.png")}, "jpg"});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    bus.leave();
    EXPECT_TRUE(cancelledWithoutEvents(bus.jobs.engine->call(0).cancellation));
    ASSERT_TRUE(test::waitUntil([&] { return !bus.jobs.center->jobs().front()->isActive(); }));
    EXPECT_EQ(bus.jobs.center->jobs().front()->state(), Job::State::cancelled);
}

// The unique names on the bus, asked without handling this thread's events.
QStringList busNames(QDBusConnection& probe) {
    const auto list =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    QStringList names = probe.call(list, QDBus::Block).arguments().value(0).toStringList();
    names.removeIf([](const QString& name) { return !name.startsWith(u':'); });
    return names;
}

// A caller gone before the program got to its call is not worth a job, not
// even a cancelled one; calls after it are still handled in their order.
TEST(ActionsBus, ACallerGoneBeforeItsCallIsHandledGetsNothingRun) {
    ActionsBus bus;
    const QStringList before = busNames(*bus.caller);
    // dbus-send sends the call and leaves at once; this thread handles no
    // events until the bus has seen it go.
    const QString method = QString::fromLatin1(ActionsAdaptor::interfaceName) + ".ConvertFiles";
    ASSERT_EQ(QProcess::execute("dbus-send", {"--session", "--type=method_call", "--dest=com.tamarindle.Tamarindle",
                                              kPath, method, "array:string:" + bus.path("a.png"), "string:jpg"}),
              0);
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (busNames(*bus.caller) != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(busNames(*bus.caller), before);

    EXPECT_EQ(ActionsBus::answer(bus.call("ShowHome", {})), "");
    EXPECT_EQ(bus.events, test::Events({"main window: show 0"}));
    EXPECT_TRUE(bus.jobs.center->jobs().empty());
    EXPECT_EQ(bus.jobs.engine->started(), 0u);
}

// What an interrupted verb asks before it leaves: once answered, the job
// commits nothing, although the main thread has not moved meanwhile.
TEST(ActionsBus, ACancelIsAnsweredOnceTheCallersJobsAreCancelled) {
    ActionsBus bus;
    auto pending = bus.call("ConvertFiles", {QStringList{bus.path("a.png")}, "jpg"});
    ASSERT_TRUE(test::waitUntil([&] { return bus.jobs.engine->started() == 1; }));
    const auto cancel = QDBusMessage::createMethodCall(QStringLiteral("com.tamarindle.Tamarindle"),
                                                       CallerWatch::objectPath, CallerWatch::interfaceName,
                                                       QStringLiteral("Cancel"));
    // Blocks this thread, where the job center lives, until the answer.
    const QDBusMessage answer = bus.caller->call(cancel, QDBus::Block, 10000);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_TRUE(bus.jobs.engine->call(0).cancellation->isCancelled());
    EXPECT_EQ(ActionsBus::answer(pending), kError + "Cancelled: The job was cancelled.");

    // Calls the caller makes after its cancel are stopped too.
    EXPECT_EQ(ActionsBus::answer(bus.call("ConvertFiles", {QStringList{bus.path("b.png")}, "jpg"})),
              kError + "Cancelled: The job was cancelled.");
    EXPECT_EQ(bus.jobs.engine->started(), 1u);
}

TEST(ActionsBus, ShowHomeShowsTheMainWindowAtHome) {
    ActionsBus bus;
    EXPECT_EQ(ActionsBus::answer(bus.call("ShowHome", {})), "");
    EXPECT_EQ(bus.events, test::Events({"main window: show 0"}));
}

}  // namespace
}  // namespace tamarindle

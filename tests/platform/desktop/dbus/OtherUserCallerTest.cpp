// The program's requests from a caller of another user: the private bus
// daemon of this test lets every user in, as a shared bus might, and the
// caller is gdbus run as nobody.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>

#include "platform/desktop/ActionsAdaptor.h"
#include "platform/desktop/ApplicationService.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

// The number is passed straight to setuid and setgid, so no user database is asked.
constexpr uid_t kNobody = 65534;

// A bus daemon that takes connections of every user.
class OpenBus {
public:
    // Writes the configuration, starts the daemon and reads the address it prints. The folder is
    // made open to enter because the socket lies in it and the other user has to reach it. If no
    // line arrives in time the address stays empty, which the test checks before going on.
    OpenBus() {
        ::chmod(dir_.path().c_str(), 0755);
        const auto config = dir_ / "bus.conf";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the daemon reads it.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.path().native()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>";
        // The daemon stays in the foreground, so QProcess can end it, and writes its address to
        // standard output, where readLine finds it.
        daemon_.start("dbus-daemon", {"--nofork", "--print-address=1",
                                      "--config-file=" + QString::fromStdString(config.native())});
        if (test::waitUntil([&] { return daemon_.canReadLine(); }))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // The connection goes first: a daemon killed under an open connection would look like a lost
    // bus to this process.
    ~OpenBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("open bus"));
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }
    QDBusConnection connect() const { return QDBusConnection::connectToBus(address_, QStringLiteral("open bus")); }

private:
    // The folder is declared before the daemon and so outlives it, since members are destroyed in
    // reverse order.
    test::TempDir dir_;
    QProcess daemon_;
    QString address_;
};

struct Call {
    // Stays -1 when gdbus did not start or did not end in time, so a call that never ran cannot
    // pass for a success.
    int status = -1;
    QString errors;
};

// gdbus calling the program's object, as `uid`; this thread goes on
// handling events meanwhile, since the program answers on it.
Call gdbus(const QString& address, uid_t uid, const QStringList& method) {
    QProcess process;
    // Runs in the child between fork and exec, so this process keeps its own user. Groups and
    // group id change before the user id, because after setuid the child may no longer change
    // them. A failed step ends the child with 99, so gdbus never runs under the wrong user.
    process.setChildProcessModifier([uid] {
        if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(99);
    });
    process.start("gdbus", QStringList{"call", "--address", address, "--dest", "com.tamarindle.Tamarindle",
                                       "--object-path", "/com/tamarindle/Tamarindle", "--method"} +
                               method);
    Call call;
    if (process.waitForStarted() && test::waitUntil([&] { return process.state() == QProcess::NotRunning; }))
        call.status = process.exitCode();
    call.errors = QString::fromUtf8(process.readAllStandardError());
    return call;
}

TEST(OtherUserCaller, IsRefusedEverythingTheProgramOffers) {
    if (::geteuid() != 0) GTEST_SKIP() << "calling as another user needs root";
    OpenBus open;
    ASSERT_FALSE(open.address().isEmpty());
    QDBusConnection bus = open.connect();
    ASSERT_TRUE(bus.isConnected());

    int handled = 0;
    ApplicationService service;
    // Each handler adds to one counter, so a single number tells whether any request got through,
    // by whichever interface it came.
    service.setHandlers({.activate = [&](const ActivationToken&) { ++handled; },
                        .open = [&](const std::vector<FileUrl>&, const ActivationToken&) { ++handled; }});
    new ActionsAdaptor(&service, bus,
                       {.run =
                            [&](const ActionsAdaptor::Call&, std::shared_ptr<ActionReply> reply) {
                                ++handled;
                                // gdbus waits for the answer to its call, so the handler has to
                                // reply for the permitted request to end with status 0.
                                reply->succeed({});
                            },
                        .showHome = [&] { ++handled; }});
    // Handlers and adaptor are in place before the service starts, so no request can arrive while
    // one is missing.
    ASSERT_EQ(service.start(bus, {}).outcome, ApplicationService::Start::Outcome::primary);

    // Two requests go to the standard application interface and two to the program's own, as each
    // has to refuse strangers by itself.
    const QStringList requests[] = {
        {"org.freedesktop.Application.Activate", "@a{sv} {}"},
        {"org.freedesktop.Application.Open", "['file:///etc/hostname']", "@a{sv} {}"},
        {"com.tamarindle.Tamarindle.Actions.ShowHome"},
        {"com.tamarindle.Tamarindle.Actions.ConvertFiles", "['/etc/hostname']", "jpg"},
    };
    for (const QStringList& request : requests) {
        SCOPED_TRACE(request.front().toStdString());
        const Call refused = gdbus(open.address(), kNobody, request);
        EXPECT_NE(refused.status, 0);
        // The status alone would also be nonzero for a failed start or a wrong method name. The
        // error name shows that the request was refused for its caller.
        EXPECT_TRUE(refused.errors.contains("org.freedesktop.DBus.Error.AccessDenied")) << refused.errors.toStdString();
        EXPECT_EQ(handled, 0);
    }
    // The same requests of this user's own are carried out.
    for (const QStringList& request : requests) EXPECT_EQ(gdbus(open.address(), ::geteuid(), request).status, 0);
    // One for each of the four requests. It also proves that the refusals above were not just
    // malformed calls.
    EXPECT_EQ(handled, 4);
    // The object leaves the bus while the service still exists.
    bus.unregisterObject(ApplicationService::objectPath);
}

}  // namespace
}  // namespace tamarindle

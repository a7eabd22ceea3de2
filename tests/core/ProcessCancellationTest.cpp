#include "core/ProcessCancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"

namespace tamarindle {
namespace {

// The forked children below only call async-signal-safe functions.
int gReportFd = -1;

void report(char byte) { [[maybe_unused]] auto ignored = ::write(gReportFd, &byte, 1); }
void onTermReport(int) { report('T'); }
void onTermReportAndExit(int) {
    report('G');
    ::_exit(0);
}
void onUsr1Report(int) { report('U'); }

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void waitForever() {
    for (;;) ::pause();
}

// A forked child leading a process group of its own, reporting single bytes
// through a pipe. Killed and reaped on the way out if a test left it running.
class Child {
public:
    explicit Child(void (*body)()) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::close(fds[0]);
            gReportFd = fds[1];
            body();
            ::_exit(0);
        }
        ::setpgid(pid_, pid_);  // whichever of the two runs first
        ::close(fds[1]);
        reports_ = fds[0];
    }
    ~Child() {
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(reports_);
    }

    pid_t pid() const { return pid_; }

    // The next reported byte; none at the end of the stream or after the
    // (generous) time limit that keeps a broken test from hanging.
    std::optional<char> next() const {
        pollfd fd{reports_, POLLIN, 0};
        if (::poll(&fd, 1, 10'000) != 1) return std::nullopt;
        char byte;
        if (::read(reports_, &byte, 1) != 1) return std::nullopt;
        return byte;
    }

    // Waits (within the same limit) until the child has exited, without
    // reaping it, as the engine runner does.
    bool waitForExit() const {
        for (int i = 0; i < 1000; ++i) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
                info.si_pid == pid_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int reports_ = -1;
    bool reaped_ = false;
};

TEST(ProcessCancellation, CancelWithoutChildrenOnlyMarks) {
    auto token = ProcessCancellation::create();
    EXPECT_FALSE(token->isCancelled());
    EXPECT_NO_THROW(token->check());
    token->cancel();
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    try {
        token->check();
        FAIL() << "not cancelled";
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled());
    }
}

TEST(ProcessCancellation, AStopRunsOnceAsTheTokenIsCancelledAndNeverOnceForgotten) {
    auto token = ProcessCancellation::create();
    int asked = 0;
    int forgotten = 0;
    token->addStop([&] { ++asked; });
    token->forgetStop(token->addStop([&] { ++forgotten; }));
    EXPECT_EQ(asked, 0);
    token->cancel();
    token->cancel();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(forgotten, 0);
    // Added to a token already cancelled: at once.
    token->addStop([&] { ++asked; });
    EXPECT_EQ(asked, 2);
}

TEST(ProcessCancellation, ACancelledTokenStartsNothing) {
    auto token = ProcessCancellation::create();
    token->cancel();
    bool spawned = false;
    EXPECT_THROW(token->startChild([&] {
        spawned = true;
        return pid_t(12345);
    }),
                 ConversionFailure);
    EXPECT_FALSE(spawned);
}

TEST(ProcessCancellation, AChildIgnoringSigtermIsKilledASecondLater) {
    auto token = ProcessCancellation::create();
    std::optional<Child> child;
    token->startChild([&] {
        child.emplace([] {
            handle(SIGTERM, onTermReport);
            report('R');
            waitForever();
        });
        return child->pid();
    });
    ASSERT_EQ(child->next(), 'R');

    token->cancel();
    EXPECT_EQ(child->next(), 'T');  // alive and handling SIGTERM
    // A second cancel reaches the child, still registered, once more.
    token->cancel();
    EXPECT_EQ(child->next(), 'T');

    ASSERT_TRUE(child->waitForExit());
    token->childExited(child->pid());
    int status = child->reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

void leaderWithGrandchild() {
    if (::fork() == 0) {
        handle(SIGTERM, onTermReportAndExit);
        report('g');
        waitForever();
    }
    report('R');
    waitForever();
}

TEST(ProcessCancellation, SigtermReachesTheWholeGroup) {
    auto token = ProcessCancellation::create();
    std::optional<Child> child;
    token->startChild([&] {
        child.emplace(leaderWithGrandchild);
        return child->pid();
    });
    // Both the leader and the grandchild are ready, in either order.
    std::string reports{child->next().value_or('-'), child->next().value_or('-')};
    std::sort(reports.begin(), reports.end());
    ASSERT_EQ(reports, "Rg");

    token->cancel();
    // The grandchild reports SIGTERM and exits; the leader dies of it.
    EXPECT_EQ(child->next(), 'G');
    ASSERT_TRUE(child->waitForExit());
    token->childExited(child->pid());
    int status = child->reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ProcessCancellation, SignalsOnlyRegisteredChildren) {
    auto token = ProcessCancellation::create();
    token->startChild([] { return pid_t(0); });  // a bogus pid is never registered
    Child child([] {
        handle(SIGUSR1, onUsr1Report);
        report('R');
        waitForever();
    });
    ASSERT_EQ(child.next(), 'R');
    // Neither signal is sent: the child was never registered. Had one been,
    // the child (default SIGTERM action) would be dead before the next kill
    // below and could not report it.
    token->terminate({child.pid()});
    token->forceKill({child.pid()});
    token->cancel();
    ::kill(child.pid(), SIGUSR1);
    EXPECT_EQ(child.next(), 'U');

    // Once the runner has seen a child exit, it is unregistered: cancelling
    // signals nothing more.
    auto other = ProcessCancellation::create();
    Child exited([] {});
    other->startChild([&] { return exited.pid(); });
    ASSERT_TRUE(exited.waitForExit());
    other->childExited(exited.pid());
    EXPECT_EQ(exited.reap(), 0);
    EXPECT_NO_THROW(other->cancel());
}

}  // namespace
}  // namespace tamarindle

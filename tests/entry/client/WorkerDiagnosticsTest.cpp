#include "entry/client/WorkerDiagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/Descriptor.h"

namespace tamarindle {
namespace {

void writeAll(int fd, const std::string& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        ASSERT_GT(count, 0);
        written += static_cast<std::size_t>(count);
    }
}

// However much a worker writes, the program keeps the last part of it and
// the notes of the files it holds, and hears of the rest only how long it
// was; what came before a take is not told again.
TEST(WorkerDiagnostics, KeepsTheLastPartAndTheFilesInHand) {
    WorkerDiagnostics diagnostics;
    Descriptor worker(::fcntl(diagnostics.writeEnd(), F_DUPFD_CLOEXEC, 0));
    diagnostics.closeWriteEnd();

    writeAll(worker.get(), "first call\n" + worker::batchNote({true, 0}));
    WorkerDiagnostics::Taken first = diagnostics.take();
    EXPECT_EQ(first.tail, "first call\n");
    EXPECT_EQ(first.leftOut, 0u);
    ASSERT_EQ(first.inHand.size(), 1u);
    EXPECT_EQ(first.inHand[0].index, 0u);

    // Eight megabytes in lines, notes among them, and a line without its end.
    const std::string line = std::string(1023, 'x') + "\n";
    std::size_t total = 0;
    for (int count = 0; count < 8192; ++count) {
        if (count == 10) writeAll(worker.get(), worker::batchNote({true, 1}) + worker::batchNote({true, 2}));
        if (count == 20) writeAll(worker.get(), worker::batchNote({false, 1}));
        writeAll(worker.get(), line);
        total += line.size();
    }
    // A line too long for a note, and one that says nothing a note says.
    writeAll(worker.get(), std::string(1, worker::kNoteMark) + "begun 3\n");
    writeAll(worker.get(), "the end");
    const WorkerDiagnostics::Taken second = diagnostics.take();
    EXPECT_EQ(second.tail.size(), WorkerDiagnostics::keptBytes);
    EXPECT_TRUE(second.tail.ends_with(line + "the end"));
    EXPECT_EQ(second.leftOut + second.tail.size(), total + 7);
    ASSERT_EQ(second.inHand.size(), 1u);
    EXPECT_EQ(second.inHand[0].index, 2u);

    worker.reset();
    EXPECT_EQ(diagnostics.take().tail, "");
}

// A batch's worker notes each file as it begins and ends it, a short write
// each, some of them split mid-line: however the reader gathers them, the
// files begun and not ended are those in hand, and nothing is lost at a take.
TEST(WorkerDiagnostics, GathersABatchsNotesAsTheyTrickleIn) {
    WorkerDiagnostics diagnostics;
    Descriptor worker(::fcntl(diagnostics.writeEnd(), F_DUPFD_CLOEXEC, 0));
    diagnostics.closeWriteEnd();

    constexpr std::size_t kFiles = 300;
    for (std::size_t index = 0; index < kFiles; ++index) {
        const std::string started = worker::batchNote({true, index});
        writeAll(worker.get(), started.substr(0, 3));
        writeAll(worker.get(), started.substr(3));
        if (index + 3 < kFiles) writeAll(worker.get(), worker::batchNote({false, index}));
        if (index == kFiles / 2) writeAll(worker.get(), "halfway\n");
    }
    const WorkerDiagnostics::Taken taken = diagnostics.take();
    EXPECT_EQ(taken.tail, "halfway\n");
    ASSERT_EQ(taken.inHand.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(taken.inHand[i].index, kFiles - 3 + i);
}

}  // namespace
}  // namespace tamarindle

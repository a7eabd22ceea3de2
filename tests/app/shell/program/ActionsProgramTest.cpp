// The real program, offscreen, on the test's own bus with XDG folders of its
// own: its actions called as other programs call them (gdbus, busctl) and
// through its command-line verbs, on real files.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/shell/ProgramCall.h"
#include "app/shell/SessionBus.h"
#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Finished;
using test::runToEnd;
using test::RunningProgram;
using test::waitUntil;

const QString kBusName = QStringLiteral("com.tamarindle.Tamarindle");
const QString kPath = QStringLiteral("/com/tamarindle/Tamarindle");
const QString kInterface = QStringLiteral("com.tamarindle.Tamarindle.Actions");

QString program() { return QString::fromStdString(test::kProgram.native()); }
QString text(const fs::path& path) { return QString::fromStdString(path.native()); }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

bool nameOwned() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName).value(); }

fs::path historyFile() { return xdg::dataHome() / "com.tamarindle.Tamarindle" / "History.json"; }
fs::path intentsFolder() { return xdg::cacheHome() / "com.tamarindle.Tamarindle" / "Tamarindle-Intents"; }

// The ffmpeg processes whose command line names the path.
std::vector<pid_t> encodersUsing(const fs::path& path) {
    std::vector<pid_t> found;
    for (const pid_t pid : test::processesUsing(path))
        if (test::readFile("/proc/" + std::to_string(pid) + "/comm").starts_with("ffmpeg")) found.push_back(pid);
    return found;
}

// The "file://" URLs of a gdbus or busctl answer, as paths.
std::vector<fs::path> pathsIn(const QString& answer) {
    std::vector<fs::path> paths;
    static const QRegularExpression url(QStringLiteral("file://[^'\"]*"));
    for (const auto& match : url.globalMatch(answer))
        if (const auto file = FileUrl::fromAbsoluteString(match.captured().toStdString())) paths.push_back(file->path());
    return paths;
}

std::string identify(const fs::path& image) {
    const Finished run = runToEnd("identify", {"-format", "%m %wx%h", text(image)});
    return run.output.toStdString();
}

QStringList gdbusArguments(const QString& method, const QStringList& arguments) {
    return QStringList{"call", "--session", "--timeout", "600", "--dest", kBusName, "--object-path", kPath,
                       "--method", kInterface + "." + method} +
           arguments;
}

Finished gdbusCall(const QString& method, const QStringList& arguments) {
    return runToEnd("gdbus", gdbusArguments(method, arguments), {}, QProcessEnvironment::systemEnvironment(), 120s);
}

// gdbus's text of a list of strings.
QString list(const std::vector<fs::path>& paths) {
    QStringList items;
    for (const auto& path : paths) items.append("'" + text(path) + "'");
    return "[" + items.join(", ") + "]";
}


// A folder of real files: a PNG, a QR code, a two-second clip.
class Fixtures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                                 "' && convert -size 64x48 gradient:red-blue a.png"
                                 " && qrencode -s 6 -o qr.png 'hello from a code'"
                                 " && ffmpeg -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=25"
                                 " -f lavfi -i sine=duration=2 -pix_fmt yuv420p -c:v mpeg4 -q:v 2 -c:a aac clip.mp4"),
                  0);
    }

    // A clip that takes the encoder a while.
    fs::path longClip() const {
        const fs::path clip = dir / "long.mp4";
        EXPECT_EQ(test::runShell("ffmpeg -v error -f lavfi -i testsrc2=duration=30:size=1280x720:rate=30"
                                 " -pix_fmt yuv420p -c:v mpeg4 -q:v 2 '" +
                                 clip.native() + "'"),
                  0);
        return clip;
    }

    test::TempDir dir;
};

using ActionsProgram = Fixtures;

TEST_F(ActionsProgram, OtherProgramsConvertCompressAndReadCodes) {
    RunningProgram running;
    const Finished converted = gdbusCall("ConvertFiles", {list({dir / "a.png"}), "'jpg'"});
    ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
    const auto jpegs = pathsIn(converted.output);
    ASSERT_EQ(jpegs.size(), 1u) << converted.output.toStdString();
    EXPECT_EQ(jpegs[0], dir / "a.jpg");
    EXPECT_EQ(identify(jpegs[0]), "JPEG 64x48");

    const Finished compressed = gdbusCall("RunTool", {"'compress'", list({dir / "clip.mp4"})});
    ASSERT_EQ(compressed.status, 0) << compressed.errors.toStdString();
    const auto clips = pathsIn(compressed.output);
    ASSERT_EQ(clips.size(), 1u) << compressed.output.toStdString();
    const Finished probed = runToEnd("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_type",
                                                 "-of", "csv=p=0", text(clips[0])});
    EXPECT_TRUE(probed.output.contains("video")) << probed.output.toStdString();
    EXPECT_NEAR(probed.output.section('\n', -2, -2).toDouble(), 2.0, 0.2) << probed.output.toStdString();

    const Finished read = gdbusCall("ReadQRCodes", {list({dir / "qr.png"})});
    EXPECT_EQ(read.status, 0) << read.errors.toStdString();
    // The second list holds the job's notices.
    EXPECT_EQ(read.output.trimmed(), "(['hello from a code'], @as [])");

    // The same interface through systemd's client.
    const Finished busctl =
        runToEnd("busctl", {"--user", "--timeout=600", "call", kBusName, kPath, kInterface, "ReadQRCodes", "as", "1",
                            "file://" + text(dir / "qr.png")});
    EXPECT_EQ(busctl.status, 0) << busctl.errors.toStdString();
    EXPECT_EQ(busctl.output.trimmed(), "asas 1 \"hello from a code\" 0");
}

TEST_F(ActionsProgram, RefusedRequestsLeaveTheHistoryAsItWas) {
    RunningProgram running;
    ASSERT_EQ(gdbusCall("ReadQRCodes", {list({dir / "qr.png"})}).status, 0);
    // The program writes its history shortly after a change.
    ASSERT_TRUE(waitUntil(
        [&] { return test::readFile(historyFile()).find(R"("state":"succeeded")") != std::string::npos; }));
    const std::string history = test::readFile(historyFile());

    struct Case {
        QString method;
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        {"ConvertFiles", {list({dir / "a.png"}), "'gzip'"},
         "com.tamarindle.Tamarindle.Error.CannotConvert: a.png can\u2019t be converted to GZIP."},
        {"RunTool", {"'muteVideo'", list({dir / "a.png"})},
         "com.tamarindle.Tamarindle.Error.ToolUnavailable: Remove Audio from Video can\u2019t be used with this "
         "file."},
        {"RunTool", {"'compress'", "@as []"},
         "com.tamarindle.Tamarindle.Error.ToolUnavailable: Compress can\u2019t be used with these files."},
        {"ConvertFiles", {"['a.png']", "'jpg'"}, "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Case& c : cases) {
        const Finished call = gdbusCall(c.method, c.arguments);
        EXPECT_EQ(call.status, 1);
        EXPECT_TRUE(call.errors.contains(c.error)) << call.errors.toStdString();
    }
    // Longer than the program waits before writing a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(test::readFile(historyFile()), history);

    // Nothing to convert is a job that fails at once.
    const Finished nothing = gdbusCall("ConvertFiles", {"@as []", "'jpg'"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(nothing.errors.contains("com.tamarindle.Tamarindle.Error.Failed")) << nothing.errors.toStdString();
    ASSERT_TRUE(waitUntil([&] { return test::readFile(historyFile()) != history; }));
    EXPECT_NE(test::readFile(historyFile()).find(R"("state":"failed")"), std::string::npos);
}

// A job's end is written a moment after it; a SIGTERM in that moment ends
// the program with the file holding it.
TEST_F(ActionsProgram, TheHistoryHoldsTheLastJobWhenTheProgramIsEndedRightAfterIt) {
    RunningProgram running;
    const pid_t pid = running.pid();
    const Finished converted = runToEnd(program(), {"convert", "--to", "jpg", text(dir / "a.png")}, {}, offscreen());
    ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
    running.signal(SIGTERM);
    // Gone, or a zombie not yet reaped.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(stat) || test::readFile(stat).find(") Z ") != std::string::npos; }));
    const Json saved = Json::parse(test::readFile(historyFile()), nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    ASSERT_EQ(saved["records"].size(), 1u);
    EXPECT_EQ(saved["records"][0]["state"], "succeeded");
    EXPECT_EQ(saved["records"][0]["outputs"], Json::array({(dir / "a.jpg").native()}));
}

TEST_F(ActionsProgram, ACallerThatIsKilledCancelsItsJob) {
    const fs::path clip = longClip();
    RunningProgram running;
    QProcess caller;
    caller.start("gdbus", gdbusArguments("RunTool", {"'compress'", list({clip})}));
    ASSERT_TRUE(waitUntil([&] { return !encodersUsing(clip).empty(); })) << "no encoder started";
    caller.kill();
    caller.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return encodersUsing(clip).empty(); }));
    EXPECT_TRUE(waitUntil([&] { return test::readFile(historyFile()).find(R"("state":"cancelled")") != std::string::npos; }));
    EXPECT_EQ(test::entriesOf(dir.path()), (std::set<std::string>{"a.png", "clip.mp4", "long.mp4", "qr.png"}));
}

TEST_F(ActionsProgram, TheVerbsDoTheSameFromAShell) {
    RunningProgram running;
    const Finished converted = runToEnd(program(), {"convert", "--to", "jpg", "a.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(converted.status, 0) << converted.errors.toStdString();
    EXPECT_EQ(converted.output, text(dir / "a.jpg") + "\n");

    const Finished read = runToEnd(program(), {"read-qr", "-0", text(dir / "qr.png")}, {}, offscreen(), 60s);
    EXPECT_EQ(read.status, 0) << read.errors.toStdString();
    EXPECT_EQ(read.output, QStringLiteral("hello from a code") + QChar(u'\0'));

    // Data on standard input is copied for the job; the copy goes, the
    // result stays beside where it was.
    const Finished piped = runToEnd(
        "/bin/sh", {"-c", "cat a.png | \"$0\" convert --to jpg --name a.png -", program()}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(piped.status, 0) << piped.errors.toStdString();
    const fs::path result = piped.output.trimmed().toStdString();
    EXPECT_EQ(result.parent_path().parent_path(), intentsFolder());
    EXPECT_EQ(result.filename(), "a.jpg");
    EXPECT_EQ(identify(result), "JPEG 64x48");
    EXPECT_EQ(test::entriesOf(result.parent_path()), std::set<std::string>{"a.jpg"});

    // A refusal is the verb's one line on standard error and nothing more,
    // however late the bus's thread gets to the error as the verb ends.
    const std::pair<QStringList, std::string> refusals[] = {
        {{"tool", "muteVideo", "a.png"}, "tamarindle: Remove Audio from Video can\u2019t be used with this file.\n"},
        {{"convert", "--to", "gzip", "a.png"}, "tamarindle: a.png can\u2019t be converted to GZIP.\n"},
    };
    for (const auto& [arguments, message] : refusals) {
        const Finished refused = runToEnd(program(), arguments, dir.path(), offscreen(), 60s);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.errors.toStdString(), message);
        EXPECT_EQ(refused.output.toStdString(), "");
    }
    const Finished wrong = runToEnd(program(), {"convert", "a.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.errors.contains("convert needs --to FORMAT")) << wrong.errors.toStdString();
}

// What a job says besides its results reaches the shell: a notice on
// standard error (a compress that finds nothing smaller writes nothing), and
// a failure's hint and details after its sentence.
TEST_F(ActionsProgram, AVerbPrintsNoticesAndAFailuresHintAndDetails) {
    RunningProgram running;
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                             "' && convert -size 8x8 xc:white -strip tiny.png"
                             " && printf '%%PDF-1.4\\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >> endobj\\n"
                             "trailer << /Root 1 0 R >>\\n%%%%EOF\\n' > plain.pdf"
                             " && qpdf --warning-exit-0 --encrypt secret secret 256 -- plain.pdf locked.pdf"),
              0);
    const Finished kept = runToEnd(program(), {"tool", "compress", "tiny.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(kept.status, 0) << kept.errors.toStdString();
    EXPECT_EQ(kept.output.toStdString(), "");
    EXPECT_EQ(kept.errors.toStdString(),
              "tamarindle: notice: Already optimized \u2014 no smaller file was produced.\n");

    const Finished locked = runToEnd(program(), {"tool", "splitPDF", "locked.pdf"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.output.toStdString(), "");
    EXPECT_EQ(locked.errors.toStdString(),
              "tamarindle: locked.pdf is password-protected.\n"
              "tamarindle: Open it in a PDF viewer with its password, choose File > Export as PDF without encryption, "
              "then try again.\n");

    ASSERT_EQ(test::runShell("cd '" + dir.path().native() + "' && printf 'not an image' > broken.png"), 0);
    const Finished broken = runToEnd(program(), {"convert", "--to", "jpg", "broken.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(broken.status, 1);
    const QStringList lines = broken.errors.trimmed().split(u'\n');
    ASSERT_GE(lines.size(), 2) << broken.errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith("tamarindle: ")) << broken.errors.toStdString();
    EXPECT_TRUE(lines[1].startsWith("tamarindle: ")) << broken.errors.toStdString();
}

// A call of several files prints what the others made when some fail, names
// each failed file as it was given, with its reason, and fails; a file the
// target does not take is one of them, not a refusal of the call.
TEST_F(ActionsProgram, AVerbOfSeveralFilesPrintsEveryOutputAndNamesEachFailedFile) {
    RunningProgram running;
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                             "' && convert -size 40x30 gradient:green-white b.png"
                             " && head -c 3000 /dev/urandom > damaged.png"),
              0);
    const Finished three =
        runToEnd(program(), {"convert", "--to", "jpg", "a.png", "damaged.png", "b.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(three.status, 1);
    EXPECT_EQ(three.output, text(dir / "a.jpg") + "\n" + text(dir / "b.jpg") + "\n");
    EXPECT_EQ(identify(dir / "a.jpg"), "JPEG 64x48");
    EXPECT_EQ(identify(dir / "b.jpg"), "JPEG 40x30");
    EXPECT_TRUE(three.errors.startsWith("tamarindle: damaged.png: ")) << three.errors.toStdString();
    EXPECT_FALSE(three.errors.contains("a.png") || three.errors.contains("b.png")) << three.errors.toStdString();

    // A file the target does not take, or that is not there, fails alone,
    // with the sentence it gets alone.
    fs::copy_file(dir / "b.png", dir / "c.png");
    const Finished mixed = runToEnd(
        program(), {"convert", "--to", "jpg", text(dir / "qr.png"), "clip.mp4", "missing.png", "c.png"}, dir.path(),
        offscreen(), 60s);
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.output, text(dir / "qr.jpg") + "\n" + text(dir / "c.jpg") + "\n");
    EXPECT_EQ(mixed.errors.toStdString(), "tamarindle: clip.mp4 can\u2019t be converted to JPG.\n"
                                          "tamarindle: missing.png: There is no file at " +
                                              (dir / "missing.png").native() + ".\n");

    // A tool takes each file it would take alone: an archive it cannot read
    // costs the others nothing; so does a file that is not its kind.
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                             "' && mkdir -p in && echo one > in/one.txt && echo two > in/two.txt"
                             " && (cd in && zip -q ../a.zip one.txt && tar -cf ../c.tar two.txt)"
                             " && head -c 100 /dev/urandom > b.cab && rm -r in"),
              0);
    const Finished extracted =
        runToEnd(program(), {"tool", "extractArchive", "a.zip", "b.cab", "c.tar"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.output, text(dir / "one.txt") + "\n" + text(dir / "two.txt") + "\n");
    EXPECT_EQ(extracted.errors.toStdString(),
              "tamarindle: b.cab: Extract Archive can\u2019t be used with this file.\n");
    EXPECT_EQ(test::readFile(dir / "two.txt"), "two\n");

    // Compressing and cleaning files of several kinds at once does what
    // doing each alone does.
    ASSERT_EQ(
        test::runShell("cd '" + dir.path().native() + "' && convert -size 64x48 plasma:fractal -quality 100 d.jpg"), 0);
    const Finished cleaned = runToEnd(program(), {"tool", "removeMetadata", "a.png", "d.jpg", "b.cab"}, dir.path(),
                                      offscreen(), 60s);
    EXPECT_EQ(cleaned.status, 1);
    EXPECT_EQ(cleaned.output, text(dir / "a Cleaned.png") + "\n" + text(dir / "d Cleaned.jpg") + "\n");
    EXPECT_TRUE(cleaned.errors.endsWith("tamarindle: b.cab: Remove Metadata can\u2019t be used with this file.\n"))
        << cleaned.errors.toStdString();
    const Finished compressed =
        runToEnd(program(), {"tool", "compress", "d.jpg", "clip.mp4"}, dir.path(), offscreen(), 120s);
    EXPECT_EQ(compressed.status, 0) << compressed.errors.toStdString();
    EXPECT_TRUE(compressed.output.contains(text(dir / "clip Compressed.mp4"))) << compressed.output.toStdString();

    // A notice of one file among several names it, after the word that
    // tells it from a failure.
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                             "' && convert -size 8x8 xc:'rgba(255,0,0,0.5)' t1.png && cp t1.png t2.png"),
              0);
    const Finished flattened =
        runToEnd(program(), {"convert", "--to", "jpg", "t1.png", "t2.png"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(flattened.status, 0) << flattened.errors.toStdString();
    const QStringList notices = flattened.errors.trimmed().split(u'\n');
    EXPECT_EQ(notices.filter(QRegularExpression("^tamarindle: notice: t[12]\\.png: .")).size(), notices.size())
        << flattened.errors.toStdString();
    EXPECT_EQ(notices.filter("tamarindle: notice: t1.png: ").size(), notices.filter("tamarindle: notice: t2.png: ").size())
        << flattened.errors.toStdString();
    EXPECT_FALSE(notices.filter("tamarindle: notice: t1.png: ").isEmpty()) << flattened.errors.toStdString();

    // Where no file fits, the call is refused as a whole, as before.
    const Finished none = runToEnd(program(), {"convert", "--to", "jpg", "clip.mp4"}, dir.path(), offscreen(), 60s);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.errors.toStdString(), "tamarindle: clip.mp4 can\u2019t be converted to JPG.\n");
}

// A name that is not UTF-8 keeps its bytes on standard error as on standard
// output: before a failure and inside its sentence.
TEST_F(ActionsProgram, AVerbPrintsNamesThatAreNotUtf8AsTheirBytes) {
    RunningProgram running;
    const std::string bad = "bad\xFF";
    fs::copy_file(dir / "a.png", dir / (bad + ".png"));
    // The verb's standard output and error as bytes, in files.
    const auto run = [&](const std::string& arguments) {
        const Finished run = runToEnd("/bin/sh", {"-c", QString::fromStdString("\"$0\" " + arguments + " >out 2>err"),
                                                  program()},
                                      dir.path(), offscreen(), 60s);
        return std::pair{run.status, test::readFile(dir / "err")};
    };
    const std::string name = "\"$(printf 'bad\\377')\"";
    EXPECT_EQ(run("convert --to gzip " + name + ".png"),
              std::pair(1, "tamarindle: " + bad + ".png can\u2019t be converted to GZIP.\n"));
    EXPECT_EQ(run("convert --to jpg " + name + ".png " + name + "-missing.png"),
              std::pair(1, "tamarindle: " + bad + "-missing.png: There is no file at " +
                               (dir / (bad + "-missing.png")).native() + ".\n"));
    EXPECT_EQ(test::readFile(dir / "out"), (dir / (bad + ".jpg")).native() + "\n");
}

TEST_F(ActionsProgram, AVerbRefusesAnIntentsFolderThatIsNotOurs) {
    RunningProgram running;
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(intentsFolder().parent_path());
    fs::create_directory_symlink(elsewhere, intentsFolder());
    const auto pipe = [&] {
        return runToEnd("/bin/sh", {"-c", "cat a.png | \"$0\" convert --to jpg --name a.png -", program()}, dir.path(),
                        offscreen(), 60s);
    };
    Finished refused = pipe();
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.errors.contains("Will not use")) << refused.errors.toStdString();
    EXPECT_TRUE(fs::is_empty(elsewhere));

    fs::remove(intentsFolder());
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    fs::create_directory(intentsFolder());
    ASSERT_EQ(::chown(intentsFolder().c_str(), 65534, 65534), 0);
    refused = pipe();
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.errors.contains("another user")) << refused.errors.toStdString();
    EXPECT_TRUE(fs::is_empty(intentsFolder()));
}

TEST_F(ActionsProgram, InterruptingAVerbCancelsItsJobAndRemovesTheCopy) {
    const fs::path clip = longClip();
    RunningProgram running;
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.setStandardInputFile(text(clip));
    verb.start(program(), {"tool", "compress", "--name", "long.mp4", "-"});
    ASSERT_TRUE(waitUntil([&] { return !encodersUsing(intentsFolder()).empty(); })) << "no encoder started";
    ::kill(static_cast<pid_t>(verb.processId()), SIGINT);
    ASSERT_TRUE(verb.waitForFinished(test::kPatience.count()));
    EXPECT_EQ(verb.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(verb.exitCode(), 130);
    EXPECT_TRUE(waitUntil([&] { return encodersUsing(intentsFolder()).empty(); }));
    EXPECT_TRUE(waitUntil([&] { return test::readFile(historyFile()).find(R"("state":"cancelled")") != std::string::npos; }));
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(intentsFolder()); })) << [] {
        std::string left;
        for (const auto& entry : fs::recursive_directory_iterator(intentsFolder())) left += entry.path().native() + " ";
        return left;
    }();
}

TEST_F(ActionsProgram, KillingTheProgramEndsItsEncoderAndTheNextStartSweepsItsStagingFolder) {
    const fs::path clip = longClip();
    std::optional<RunningProgram> running(std::in_place);
    QProcess caller;
    caller.start("gdbus", gdbusArguments("RunTool", {"'compress'", list({clip})}));
    ASSERT_TRUE(waitUntil([&] { return !encodersUsing(clip).empty(); })) << "no encoder started";
    const auto staging = test::stagingFoldersIn(dir.path());
    ASSERT_EQ(staging.size(), 1u);

    running->kill();
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] { return encodersUsing(clip).empty(); })) << "the encoder outlived the program";
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    RecordProperty("encoder_ended_ms", static_cast<int>(ended.count()));
    EXPECT_TRUE(fs::is_directory(staging.front()));
    caller.waitForFinished();

    running.emplace();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(staging.front()); })) << "the staging folder stayed";
    EXPECT_EQ(test::entriesOf(dir.path()), (std::set<std::string>{"a.png", "clip.mp4", "long.mp4", "qr.png"}));
}

// A program that is stopped (SIGSTOP) is there but does not answer.
TEST_F(ActionsProgram, AVerbGivesUpOnAProgramThatDoesNotAnswerOrGoes) {
    RunningProgram running;
    running.stop();
    auto bus = SessionBus::open();
    ASSERT_TRUE(bus);
    const auto request = [](const char* method, std::function<void(BusMessage&)> arguments) {
        return ProgramCall::Request{.service = kBusName.toStdString(), .path = kPath.toStdString(),
                                    .interface = kInterface.toStdString(), .member = method,
                                    .arguments = std::move(arguments)};
    };
    ProgramCall show(*bus, request("ShowHome", {}), 500ms);
    EXPECT_EQ(show.wait(), ProgramCall::End::timedOut);

    // A job's call waits as long as the program is there, and ends when the
    // program goes.
    const std::string file = (dir / "a.png").native();
    ProgramCall convert(*bus, request("ConvertFiles", [&](BusMessage& call) { call.addStrings({file}).addString("jpg"); }),
                        std::nullopt);
    ASSERT_FALSE(convert.send());
    running.kill();
    EXPECT_EQ(convert.await(), ProgramCall::End::programGone);
}

// Real verbs, each compressing a clip of its own, interrupted together while
// their jobs run. The program is stopped (SIGSTOP) meanwhile, as a program
// too busy to notice at once, and the encoders it started finish. A verb
// reports 130 only once its job is cancelled: whatever of a job is not
// committed when its verb has ended never is.
TEST_F(ActionsProgram, InterruptedVerbsCommitNothingAfterTheyEnd) {
    constexpr int kVerbs = 24;
    const auto sourceName = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%03d", i);
        return std::string(name);
    };
    // The sources that have an output in the folder.
    const auto committed = [&] {
        std::set<std::string> sources;
        for (const std::string& name : test::entriesOf(dir.path()))
            if (name.size() > 4 && name.starts_with('v') && name != name.substr(0, 4) + ".mp4")
                sources.insert(name.substr(0, 4));
        return sources;
    };
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                             "' && ffmpeg -v error -f lavfi -i testsrc2=duration=4:size=640x360:rate=25"
                             " -pix_fmt yuv420p -c:v mpeg4 -q:v 2 v.mp4"),
              0);
    for (int i = 0; i < kVerbs; ++i) fs::copy_file(dir / "v.mp4", dir / (sourceName(i) + ".mp4"));
    fs::remove(dir / "v.mp4");

    std::optional<RunningProgram> running(std::in_place);
    std::vector<std::unique_ptr<QProcess>> verbs;
    for (int i = 0; i < kVerbs; ++i) {
        auto verb = std::make_unique<QProcess>();
        verb->setProcessEnvironment(offscreen());
        verb->start(program(), {"tool", "compress", text(dir / (sourceName(i) + ".mp4"))});
        verbs.push_back(std::move(verb));
    }
    // The history names every job as soon as it is asked for.
    const auto jobsKnown = [&] {
        const std::string history = test::readFile(historyFile());
        const std::string sources = R"("sources":[")" + (dir / "v").native();
        int count = 0;
        for (std::size_t at = 0; (at = history.find(sources, at)) != std::string::npos; ++at) ++count;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return jobsKnown() == kVerbs && !encodersUsing(dir.path()).empty(); }, 300s))
        << jobsKnown() << " jobs known";

    running->stop();
    // A verb Qt has seen end has no pid: kill(0) would signal this test's
    // whole process group, every other verb a second time.
    int gone = 0;
    for (const auto& verb : verbs) {
        if (const auto pid = static_cast<pid_t>(verb->processId()); pid > 0)
            ::kill(pid, SIGINT);
        else
            ++gone;
    }
    ASSERT_EQ(gone, 0) << "verbs whose job ended before the program was stopped";
    // Well within the time a verb waits for its cancel to be confirmed.
    EXPECT_TRUE(waitUntil([&] { return encodersUsing(dir.path()).empty(); })) << "the encoders did not finish";
    // A stopped program has cancelled nothing, so no verb may have ended.
    EXPECT_EQ(std::ranges::count_if(verbs, [](const auto& verb) { return verb->state() == QProcess::NotRunning; }), 0)
        << "verbs ended before the program cancelled their jobs: " << [&] {
               std::string said;
               for (const auto& verb : verbs)
                   if (verb->state() == QProcess::NotRunning)
                       said += std::to_string(verb->exitCode()) + (verb->exitStatus() == QProcess::CrashExit ? " crashed " : " ") + verb->readAllStandardError().toStdString() +
                               verb->readAllStandardOutput().toStdString() + "; ";
               return said;
           }();
    // What each verb had committed when it was seen to end (a little later
    // than it ended, which can only hide a late commit, never invent one).
    std::vector<std::optional<bool>> committedAtEnd(kVerbs);
    const auto noteEnded = [&] {
        const auto now = committed();
        bool all = true;
        for (int i = 0; i < kVerbs; ++i) {
            if (committedAtEnd[i]) continue;
            if (verbs[i]->state() == QProcess::NotRunning)
                committedAtEnd[i] = now.contains(sourceName(i));
            else
                all = false;
        }
        return all;
    };
    noteEnded();
    running->signal(SIGCONT);
    ASSERT_TRUE(waitUntil(noteEnded, 120s));
    for (const auto& verb : verbs) {
        EXPECT_EQ(verb->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(verb->exitCode(), 130) << verb->readAllStandardError().toStdString();
    }

    // Once every job has ended, nothing more can be committed.
    EXPECT_TRUE(waitUntil([&] {
        const std::string history = test::readFile(historyFile());
        return history.find(R"("state":"queued")") == std::string::npos &&
               history.find(R"("state":"running")") == std::string::npos;
    }, 120s));
    running.reset();
    const auto atLast = committed();
    std::string late;
    int before = 0;
    for (int i = 0; i < kVerbs; ++i) {
        before += *committedAtEnd[i] ? 1 : 0;
        if (!*committedAtEnd[i] && atLast.contains(sourceName(i))) late += sourceName(i) + " ";
    }
    RecordProperty("committed_before_interruption", before);
    EXPECT_EQ(late, "") << "committed after their verb ended";
}

// A verb speaks to the running program through a bus client of its own: it
// loads none of the desktop program's libraries, whose loading alone
// took a second of CPU, and not even Qt, whose loading was most of a tiny
// conversion's verb, nor ICU, which the engine's core uses for what a verb
// never does, nor libstdc++, which it has linked in, nor libm, which only
// that runtime's conversions of doubles would call, nor libsystemd, whose
// own dependencies cost more than the verb's messages; libuuid only once it
// copies its standard input (a sanitized build loads these at start).
TEST(ActionsProgramVerbs, LoadNoneOfTheDesktopProgramsLibraries) {
    const Finished listed = runToEnd("ldd", {program()});
    ASSERT_EQ(listed.status, 0);
    for (const char* library : {"libQt6", "libavcodec.so", "libmpv.so", "libpoppler", "libdbus-1.so", "libicu"})
        EXPECT_FALSE(listed.output.contains(QLatin1String(library))) << library;
    if (!test::kSanitized) {
        for (const char* library : {"libsystemd.so", "libuuid.so", "libstdc++.so", "libm.so"})
            EXPECT_FALSE(listed.output.contains(QLatin1String(library))) << library;
    }
}

// The version as command-line programs print it, with no program started.
TEST_F(ActionsProgram, TheVersionIsPrintedWithoutStartingTheProgram) {
    const Finished version = runToEnd(program(), {"--version"}, {}, offscreen());
    EXPECT_EQ(version.status, 0) << version.errors.toStdString();
    EXPECT_EQ(version.output.toStdString(), "tamarindle " TAMARINDLE_PROJECT_VERSION "\n");
    EXPECT_EQ(version.errors.toStdString(), "");
    EXPECT_FALSE(nameOwned());
    EXPECT_FALSE(fs::exists(historyFile()));
}

TEST_F(ActionsProgram, AVerbStartsTheProgramWhenNoneRuns) {
    ASSERT_FALSE(nameOwned());
    const Finished shown = runToEnd(program(), {"show"}, {}, offscreen(), 60s);
    EXPECT_EQ(shown.status, 0) << shown.errors.toStdString();
    ASSERT_TRUE(nameOwned());
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(kBusName);
    ASSERT_TRUE(pid.isValid());
    // The desktop program, named as users start it.
    const std::string proc = "/proc/" + std::to_string(pid.value());
    EXPECT_EQ(fs::read_symlink(proc + "/exe"), test::kDesktopProgram);
    EXPECT_EQ(test::readFile(proc + "/cmdline"), test::kProgram.native() + '\0');
    // It has played nothing: the media player is loaded when first used. The
    // codecs and the document and archive libraries are the engine workers',
    // never the program's.
    const std::string maps = test::readFile(proc + "/maps");
    const std::vector<const char*> libraries{
        "libmpv.so",   "libpoppler",  "libpango-",  "libcairo.so", "librsvg",  "libtiff.so", "libheif.so",
        "libavif.so",  "libwebp.so",  "libarchive.so", "libexiv2.so", "libZXing", "libqpdf"};
    for (const char* library : libraries) EXPECT_EQ(maps.find(library), std::string::npos) << library;
    ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    EXPECT_TRUE(waitUntil([] { return !nameOwned(); }));
}

}  // namespace
}  // namespace tamarindle

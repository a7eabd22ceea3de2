// Many conversions committed together (ConversionEngine::convertAll) through
// the real engines: each result is either whole under its final name or not
// there at all, whatever becomes of the others, of the batch or of the
// process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ItemIdentity.h"
#include "core/ProcessCancellation.h"
#include "core/StagingJournal.h"
#include "engines/image/ImageEngine.h"
#include "entry/ConversionEngine.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/FullDisk.h"

namespace tamarindle {
namespace {

using namespace test;

// Small PNGs of the given names in the folder, in that order.
std::vector<FileUrl> makePngs(const fs::path& folder, const std::vector<std::string>& names,
                              const std::string& input = "-size 40x30 gradient:red-blue") {
    std::vector<FileUrl> files;
    for (const std::string& name : names) {
        makeImage(folder / name, input);
        files.emplace_back(folder / name);
    }
    return files;
}

// Whether ImageMagick reads the file as a JPEG without a warning: a JPEG cut
// short is read with one.
bool isWholeJpeg(const fs::path& file) {
    // grep -qx wants a line that says JPEG and nothing more, so another format under a .jpg name
    // is refused too.
    return runShell("identify -regard-warnings -format '%m' " + quoted(file) + " 2>/dev/null | grep -qx JPEG") ==
           0;
}

// A vector rather than a set, so that comparisons also check the order of the results.
std::vector<std::string> namesOf(const std::vector<FileUrl>& files) {
    std::vector<std::string> names;
    for (const FileUrl& file : files) names.push_back(file.path().filename().string());
    return names;
}

// Converts the sources to JPEG in a child process that journals its staging
// folders in `journal` and is killed at the point where it calls the `halt`
// handed to `stopAt` (which places it in the batch's progress or report).
// Whether that point was reached.
using StopAt = std::function<void(const std::function<void()>& halt, ProgressScope::Handler& progress,
                                  ConversionEngine::BatchReport& report)>;
// Parent and child share a pipe. halt writes one byte and sleeps; the parent blocks in read until
// the byte comes or the pipe ends, then sends SIGKILL, which lets no handler or destructor run.
// The disk is thus left as a sudden death at that point leaves it.
bool killedInBatch(const fs::path& journal, const std::vector<FileUrl>& sources, const StopAt& stopAt) {
    int reached[2];
    if (::pipe(reached) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reached[0]);
        // Started after the fork, so that this journal is opened by the child and the test process
        // can later read it through an instance of its own.
        StagingJournal::shared().start(journal);
        const auto halt = [&] {
            // The byte goes out before the pause, as it is the parent's cue to kill. pause holds
            // the calling thread alone; other threads may go on until the kill.
            if (::write(reached[1], "k", 1) != 1) ::_exit(1);
            ::pause();
        };
        ProgressScope::Handler progress;
        ConversionEngine::BatchReport report;
        // The handlers must be set before convertAll gets them. halt is turned into a temporary
        // std::function for this call, so a handler has to capture it by value: a reference would
        // dangle once the batch runs.
        stopAt(halt, progress, report);
        // Getting past the batch, by return or by exception, means the halt point was missed. The
        // child then leaves through _exit without writing, so it does not run on into the other
        // tests, and the parent's read finds the end of the pipe.
        try {
            ConversionEngine(realHelpers).convertAll(sources, FileFormat::jpg, ConversionSettings::standard(),
                                                     progress, report);
        } catch (...) {
        }
        ::_exit(2);
    }
    ::close(reached[1]);
    char signal = 0;
    // One byte means halted; 0 at the end of the pipe or -1 on an error counts as not reached. The
    // end shows because the parent closed its own writing end first.
    const bool was = ::read(reached[0], &signal, 1) == 1;
    ::close(reached[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return was;
}

TEST(BatchCommit, AFailingFileFailsAloneAndTakenNamesAreNeverReplaced) {
    const TempDir folder;
    auto sources = makePngs(folder.path(), {"a.png", "bad.png", "c.png"});
    fs::resize_file(folder / "bad.png", fs::file_size(folder / "bad.png") / 2);
    writeText(folder / "a.jpg", "someone else's file");
    // From another folder, a source whose result takes the same name.
    const TempDir other;
    sources.push_back(makePngs(other.path(), {"c.png"}).front());

    // The third argument sends the results to one folder, also that of the source from elsewhere,
    // which makes the two c.png compete for c.jpg.
    const ToolResult result =
        ConversionEngine(realHelpers, nullptr, FileUrl(folder.path())).convertAll(sources, FileFormat::jpg,
                                                                                 ConversionSettings::standard());

    // a.jpg was there before, so a.png gets a 2.jpg; of the two c.png the earlier source gets the
    // plain name. The failed source leaves no gap in the outputs.
    EXPECT_EQ(namesOf(result.outputs), (std::vector<std::string>{"a 2.jpg", "c.jpg", "c 2.jpg"}));
    for (const FileUrl& output : result.outputs) EXPECT_TRUE(isWholeJpeg(output.path())) << output.native();
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].source, sources[1]);
    EXPECT_FALSE(result.failures[0].message.empty());
    EXPECT_EQ(readFile(folder / "a.jpg"), "someone else's file");
    // The full listing also rules out a bad.jpg and a leftover staging folder.
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{"a.png", "bad.png", "c.png", "a.jpg", "a 2.jpg", "c.jpg", "c 2.jpg"}));
}

TEST(BatchCommit, ResultsConvertedTogetherTakeTheirNamesInTheSourcesOrder) {
    // Sources of one name from folders of their own, each of its own width,
    // all committed into one folder: the numbers go by the sources' order.
    const TempDir destination;
    // With the names alike, the width traces a result to its source: source i is 20 + i wide, from
    // 20 to 31.
    std::vector<TempDir> folders(12);
    std::vector<FileUrl> sources;
    for (std::size_t i = 0; i < folders.size(); ++i)
        sources.push_back(
            makePngs(folders[i].path(), {"x.png"}, "-size " + std::to_string(20 + i) + "x10 xc:teal").front());

    const ToolResult result = ConversionEngine(realHelpers, nullptr, FileUrl(destination.path()))
                                  .convertAll(sources, FileFormat::jpg, ConversionSettings::standard());

    ASSERT_TRUE(result.failures.empty());
    ASSERT_EQ(result.outputs.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // i = 0 gives x.jpg, i = 1 gives x 2.jpg and i = 11 gives x 12.jpg, 31 wide. Conversions
        // that finish in another order must not show in the names.
        EXPECT_EQ(result.outputs[i].path().filename(), i == 0 ? "x.jpg" : "x " + std::to_string(i + 1) + ".jpg");
        EXPECT_EQ(ImageEngine::pixelSize(result.outputs[i].path()), static_cast<std::int64_t>(20 + i)) << i;
    }
    EXPECT_FALSE(hasStagingFolder(destination.path()));
}

TEST(BatchCommit, ASourceChangedDuringTheBatchFailsAloneAtItsCommit) {
    const TempDir folder;
    const auto sources = makePngs(folder.path(), {"1.png", "2.png", "3.png"});
    // Atomic, so that the handler may run on a thread other than the test's.
    std::atomic<bool> changed = false;
    ConversionEngine::BatchReport report;
    // The first file is written by now, its commit is yet to come.
    report.ended = [&](std::size_t index) {
        if (index != 0) return;
        // Alters the source after its JPEG was made from the old content. The commit has to
        // notice, or a result would be saved that no longer matches its source.
        std::ofstream(sources[0].path(), std::ios::binary | std::ios::app) << "more";
        changed = true;
    };
    const ToolResult result = ConversionEngine(realHelpers).convertAll(sources, FileFormat::jpg,
                                                                      ConversionSettings::standard(), nullptr, report);
    // Tells a handler that was not called from a change that went unnoticed; the checks below
    // would fail alike in both cases.
    EXPECT_TRUE(changed);
    EXPECT_EQ(namesOf(result.outputs), (std::vector<std::string>{"2.jpg", "3.jpg"}));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].source, sources[0]);
    EXPECT_EQ(result.failures[0].message, ConversionFailure::changedSource().errorDescription());
    EXPECT_FALSE(hasStagingFolder(folder.path()));
}

TEST(BatchCommit, EachCommitIsAnnouncedWithItsNameBeforeItIsMade) {
    // Whoever hears of a commit before it is made finds it by the staged
    // item's identity at the name, should the process end right after.
    const TempDir folder;
    const auto sources = makePngs(folder.path(), {"1.png", "2.png", "3.png"});
    // Takes the plain name of the second result, so the announcement has to carry the numbered
    // one, 2 2.jpg.
    writeText(folder / "2.jpg", "someone else's file");
    std::mutex lock;
    std::vector<std::pair<fs::path, ItemIdentity>> announced;
    ConversionEngine::BatchReport report;
    report.committing = [&](std::size_t, const fs::path& name, const ItemIdentity& item,
                            const std::vector<std::string>&) {
        std::lock_guard guard(lock);
        EXPECT_FALSE(fs::exists(name)) << name;
        announced.emplace_back(name, item);
    };
    const ToolResult result = ConversionEngine(realHelpers).convertAll(sources, FileFormat::jpg,
                                                                      ConversionSettings::standard(), nullptr, report);
    ASSERT_EQ(namesOf(result.outputs), (std::vector<std::string>{"1.jpg", "2 2.jpg", "3.jpg"}));
    ASSERT_EQ(announced.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Announcements come in the order of the outputs, and the identity given while the item
        // was staged is that of the file now at the name: the commit brings the staged item itself
        // there.
        EXPECT_EQ(announced[i].first, result.outputs[i].path());
        EXPECT_EQ(identityOf(announced[i].first), announced[i].second);
    }
}

TEST(BatchCommit, ACancelBeforeTheFirstCommitLeavesNothing) {
    const TempDir folder;
    const auto sources = makePngs(folder.path(), {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"});
    // Compared whole after the run, so neither a result nor a staging folder may remain.
    const auto before = namesIn(folder.path());
    const auto token = ProcessCancellation::create();
    const auto failure = failureOf([&] {
        ConversionEngine(realHelpers, token).convertAll(sources, FileFormat::jpg, ConversionSettings::standard(),
                                                       [&](double fraction) {
                                                           // The first file written: no commit yet.
                                                           if (fraction > 0) token->cancel();
                                                       });
    });
    // A cancel ends the whole call with an exception instead of being listed as a failure for each
    // file.
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled());
    EXPECT_EQ(namesIn(folder.path()), before);
}

TEST(BatchCommit, AKilledProcessLeavesNoResultUnderItsNameAndTheNextStartRemovesTheRest) {
    const TempDir state, folder;
    // The journal lies outside the results' folder, so it does not appear in the listings compared
    // below.
    const fs::path journal = state / "staging-folders";
    const auto sources = makePngs(folder.path(), {"1.png", "2.png", "3.png", "4.png"});
    ASSERT_TRUE(killedInBatch(journal, sources, [](const auto& halt, auto& progress, auto&) {
        // One result staged at least, the others may be on the way, none
        // committed: the process dies here.
        progress = [halt](double fraction) {
            if (fraction > 0) halt();
        };
    }));

    std::set<std::string> staging;
    for (const std::string& name : namesIn(folder.path())) {
        EXPECT_FALSE(name.ends_with(".jpg")) << name;
        if (name.starts_with(".tamarindle-")) staging.insert(name);
    }
    ASSERT_EQ(staging.size(), 1u);
    std::size_t staged = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder / *staging.begin()))
        staged += entry.path().extension() == ".jpg";
    // Without a staged result the clean-up below would prove nothing about removing one.
    EXPECT_GE(staged, 1u);

    // A second instance stands for the next start of the program. It shares nothing with the
    // killed child but the journal file, from which it learns what to remove.
    StagingJournal next;
    next.start(journal);
    EXPECT_FALSE(hasStagingFolder(folder.path()));
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"1.png", "2.png", "3.png", "4.png"}));
}

TEST(BatchCommit, AProcessKilledBetweenCommitsKeepsWhatItCommittedAndTheNextStartRemovesTheRest) {
    const TempDir state, folder;
    const fs::path journal = state / "staging-folders";
    const auto sources = makePngs(folder.path(), {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"});
    ASSERT_TRUE(killedInBatch(journal, sources, [](const auto& halt, auto&, auto& report) {
        // Two results committed, the third about to be: the process dies
        // here, with the results after them staged or on the way.
        report.committing = [halt](std::size_t index, const fs::path&, const ItemIdentity&,
                                   const std::vector<std::string>&) {
            // Index 2 is the third source. Commits follow the sources' order, so at its
            // announcement 1.jpg and 2.jpg are in place and 3.jpg is not.
            if (index == 2) halt();
        };
    }));

    const std::set<std::string> kept{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "1.jpg", "2.jpg"};
    std::set<std::string> names = namesIn(folder.path());
    // The staging folder outlives the kill and is set aside here, to compare just sources and
    // results.
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".tamarindle-"); });
    EXPECT_EQ(names, kept);
    for (const char* name : {"1.jpg", "2.jpg"}) EXPECT_TRUE(isWholeJpeg(folder / name)) << name;
    // Something must be left to remove, or the last check would hold without the journal doing
    // anything.
    ASSERT_TRUE(hasStagingFolder(folder.path()));

    StagingJournal next;
    next.start(journal);
    EXPECT_EQ(namesIn(folder.path()), kept);
}

TEST(BatchCommit, EachResultIsStagedDirectlyInTheBatchsOneStagingFolder) {
    const TempDir folder;
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back(std::to_string(i) + ".png");
    const auto sources = makePngs(folder.path(), names);
    std::mutex lock;
    // Faults are gathered as text and judged after the batch, which keeps assertions out of the
    // handler.
    std::vector<std::string> problems;
    ConversionEngine::BatchReport report;
    // At this call the item is still staged, so its identity must be found among the staging
    // folder's direct entries. Other results may lie there too, hence one match is enough.
    report.committing = [&](std::size_t index, const fs::path&, const ItemIdentity& item,
                            const std::vector<std::string>&) {
        std::lock_guard guard(lock);
        std::vector<fs::path> stagings;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with(".tamarindle-")) stagings.push_back(entry.path());
        // front() below needs a folder to look into, so none, or more than one, is noted and ends
        // the look.
        if (stagings.size() != 1) {
            problems.push_back(std::to_string(stagings.size()) + " staging folders");
            return;
        }
        bool found = false;
        for (const auto& entry : fs::directory_iterator(stagings.front())) {
            // A subfolder made for a single result would turn up here.
            if (!entry.is_regular_file()) problems.push_back("staged: " + entry.path().filename().string());
            found = found || identityOf(entry.path()) == item;
        }
        if (!found) problems.push_back("result " + std::to_string(index) + " not directly in the staging folder");
    };
    const ToolResult result = ConversionEngine(realHelpers).convertAll(sources, FileFormat::jpg,
                                                                      ConversionSettings::standard(), nullptr, report);
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(result.outputs.size(), sources.size());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(hasStagingFolder(folder.path()));
}

TEST(BatchCommit, ResultsThatNeedAFolderConvertBesideThoseThatDoNot) {
    const TempDir folder;
    const auto pngs = makePngs(folder.path(), {"flat.png", "other.png"});
    // Two frames: a folder of pages. A compressed SVG is expanded in a work
    // folder, and so is every DOCX built.
    makeImage(folder / "frames.tiff", "-size 20x20 xc:red xc:blue");
    writeText(folder / "drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
                                      "<rect width='64' height='48' fill='#3366cc'/></svg>");
    mustRun("gzip -c " + quoted(folder / "drawing.svg") + " > " + quoted(folder / "drawing.svgz"));
    fs::remove(folder / "drawing.svg");
    struct Case {
        FileFormat target;
        std::vector<FileUrl> sources;
        std::set<std::string> outputs;
    };
    // The two PNGs stand at both ends of the first batch, with the sources that need folders
    // between them. The page folder counts as one output, and the second row's .docx names cannot
    // collide with the first row's results.
    const std::vector<Case> cases{
        {FileFormat::jpg,
         {pngs[0], FileUrl(folder / "frames.tiff"), FileUrl(folder / "drawing.svgz"), pngs[1]},
         {"flat.jpg", "frames JPG Pages", "drawing.jpg", "other.jpg"}},
        {FileFormat::docx, pngs, {"flat.docx", "other.docx"}},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(std::string(sample.target.rawValue()));
        const ToolResult result =
            ConversionEngine(realHelpers).convertAll(sample.sources, sample.target, ConversionSettings::standard());
        EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
        std::set<std::string> outputs;
        for (const FileUrl& output : result.outputs) outputs.insert(output.path().filename().string());
        EXPECT_EQ(outputs, sample.outputs);
        EXPECT_FALSE(hasStagingFolder(folder.path()));
    }
    // One page for each of the TIFF's two frames.
    EXPECT_EQ(namesIn(folder / "frames JPG Pages").size(), 2u);
}

TEST(BatchCommit, OnAFullDiskWhatFitsIsCommittedWholeAndTheRestFailsWithTheDiskFullSentence) {
    const TempDir samples;
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) names.push_back("noise" + std::to_string(i) + ".png");
    // Noise hardly compresses, so the JPEGs soon fill the small disk. The sources lie elsewhere,
    // which leaves its 40 pages, 163840 bytes at 4096 a page, to staging and results.
    const auto sources = makePngs(samples.path(), names, "-size 200x200 xc: +noise Random");
    const TempDir mountPoint;
    const fs::path disk = mountPoint / "disk";
    fs::create_directory(disk);

    // The body returns its findings as one line of text, such as 3 saved; followed by the failure
    // sentence, and they are judged outside. Without a small disk the outcome is empty and the
    // test is skipped.
    const auto outcome = full_disk::runOnSmallDisk(disk, 40 * full_disk::pageBytes, [&] {
        const ToolResult result = ConversionEngine(realHelpers, nullptr, FileUrl(disk))
                                      .convertAll(sources, FileFormat::jpg, ConversionSettings::standard());
        // A set folds equal messages together: several files failing for one reason add their
        // sentence once.
        std::set<std::string> messages;
        for (const auto& failure : result.failures) messages.insert(failure.message);
        std::string text = std::to_string(result.outputs.size()) + " saved;";
        for (const std::string& message : messages) text += " " + message;
        // Every name on the disk is a whole result the batch reported.
        std::set<std::string> committed;
        for (const FileUrl& output : result.outputs) committed.insert(output.path().filename().string());
        // A staging folder left behind would count as a stray too, as its name is not among the
        // committed.
        for (const std::string& name : namesIn(disk))
            if (!committed.contains(name) || !isWholeJpeg(disk / name)) text += " | stray " + name;
        return text;
    });
    if (!outcome) GTEST_SKIP() << "this system refuses a mount namespace";
    const std::string saved = outcome->substr(0, outcome->find(' '));
    // Both bounds matter: with 0 or 8 saved, the disk would be too small or too large to show a
    // batch divided by the shortage.
    EXPECT_GT(std::stoi(saved), 0) << *outcome;
    EXPECT_LT(std::stoi(saved), 8) << *outcome;
    // Compared to the end of the text, so a second kind of message or a stray name fails it.
    EXPECT_EQ(outcome->substr(outcome->find(';')), "; There isn’t enough free space on the disk.") << *outcome;
}

}  // namespace
}  // namespace tamarindle

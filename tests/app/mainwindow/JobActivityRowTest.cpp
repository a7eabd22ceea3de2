#include "app/mainwindow/JobActivityRow.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/jobs/JobCenter.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "app/mainwindow/ActivityView.h"
#include "app/mainwindow/DropZone.h"
#include "app/mainwindow/FrameUpdates.h"
#include "app/mainwindow/HomeView.h"
#include "app/mainwindow/JobMenuRow.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/SidebarModel.h"
#include "app/mainwindow/TileButton.h"
#include "tests/BuildPaths.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/support/ImageTools.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// What the row's commands asked for.
struct Asked {
    std::vector<std::vector<FileUrl>> revealed;
    std::vector<FileUrl> opened;
    std::vector<std::vector<FileUrl>> previewed;
    int qrShown = 0;
    std::vector<DownloadRequest> downloads;

    JobActivityRow::Services services(JobCenter& jobs) {
        return {
            .jobs = jobs,
            .reveal = [this](const std::vector<FileUrl>& files) { revealed.push_back(files); },
            .open = [this](const FileUrl& file) { opened.push_back(file); },
            .quickPreview = [this](const std::vector<FileUrl>& files) { previewed.push_back(files); },
            .showQrResults = [this](const std::shared_ptr<Job>&) { ++qrShown; },
            .downloadAgain = [this](const DownloadRequest& request) { downloads.push_back(request); },
            .fileExists = &JobCenter::fileExists,
            .clock = std::chrono::system_clock::now,
        };
    }
};

QStringList buttonTexts(const JobActivityRow& row) {
    QStringList texts;
    for (const QPushButton* button : row.findChildren<QPushButton*>()) texts << button->text();
    return texts;
}

QPushButton* button(const JobActivityRow& row, const QString& text) {
    for (QPushButton* button : row.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

QAction* menuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

QStringList menuTexts(QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// A top-level window holding rows, as the Activity list does.
struct RowWindow {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    template <typename Row>
    Row* add(Row* row) {
        layout->addWidget(row);
        return row;
    }
    void show() {
        window.resize(460, window.sizeHint().height());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    }
};

TEST(JobActivityRow, QueuedJobCancelledTurnsToTheMinusAtOnce) {
    // One job at a time, so the second waits.
    test::LatchedJobCenter center(1);
    Asked asked;
    const auto running = center.center->submit({center.file("a.png")}, WheelAction::convert(FileFormat::jpg));
    const auto queued = center.center->submit({center.file("b.png")}, WheelAction::convert(FileFormat::jpg));
    ASSERT_TRUE(waitUntil([&] { return running->state() == Job::State::running; }));
    ASSERT_EQ(queued->state(), Job::State::queued);

    RowWindow shown;
    auto* runningRow = shown.add(new JobActivityRow(running, asked.services(*center.center)));
    auto* queuedRow = shown.add(new JobActivityRow(queued, asked.services(*center.center)));
    auto* menuRow = shown.add(new JobMenuRow(queued, *center.center));
    shown.show();
    const QWidget* icon = queuedRow->findChild<QWidget*>(QStringLiteral("stateIcon"));
    EXPECT_EQ(icon->accessibleName(), "queued");
    EXPECT_EQ(runningRow->findChild<QWidget*>(QStringLiteral("stateIcon"))->accessibleName(), "running");
    const auto* bar = queuedRow->findChild<QProgressBar*>();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate while queued";
    EXPECT_EQ(buttonTexts(*queuedRow), QStringList{"Cancel"});
    EXPECT_EQ(menuRow->cancelButton()->toolTip(), "Cancel");
    EXPECT_EQ(menuRow->cancelButton()->accessibleName(), "Cancel Convert to JPG");
    EXPECT_EQ(menuRow->width(), 280);
    test::saveScreenshot(shown.window, QStringLiteral("activity-rows-running-and-queued"));

    button(*queuedRow, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return icon->accessibleName() == "cancelled"; }));
    EXPECT_EQ(queued->state(), Job::State::cancelled);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(queuedRow->model().stateIcon, JobRowModel::StateIcon::cancelled);
    EXPECT_EQ(queuedRow->findChild<QLabel*>(QStringLiteral("status"))->text(), "Cancelled");
    // The menu row's cancel does nothing once the job has ended.
    menuRow->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(queued->state(), Job::State::cancelled);

    // A running job is only asked to stop; the center ends it when its work returns.
    button(*runningRow, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return running->cancellation()->isCancelled(); }));
    ASSERT_TRUE(waitUntil([&] { return running->state() == Job::State::cancelled; }));
}

TEST(JobActivityRow, FinishedConversionOffersItsOutputUntilItIsDeleted) {
    test::JobCenterFixture center(std::make_shared<WorkerEngineBridge>(kHelpers));
    center.make();
    const fs::path source = center.folder / "photo.png";
    test::mustRun("convert -size 32x24 xc:teal " + test::quoted(source));
    ToolOptions options;
    options.strong = true;
    options.imageLimit = 16;
    const auto job = center.center->submit({FileUrl(source)}, WheelAction::tool(ToolKind::compress), options);
    Asked asked;
    RowWindow shown;
    auto* row = shown.add(new JobActivityRow(job, asked.services(*center.center)));
    shown.show();
    ASSERT_TRUE(test::JobCenterFixture::waitForEnd(job));
    ASSERT_EQ(job->state(), Job::State::succeeded);
    const FileUrl output = job->outputs().at(0);

    ASSERT_TRUE(waitUntil([&] { return buttonTexts(*row) == QStringList{"Show in Files", "Open", "Quick Preview"}; }))
        << buttonTexts(*row).join(u',').toStdString();
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("stateIcon"))->accessibleName(), "succeeded");
    ASSERT_TRUE(waitUntil([&] { return button(*row, QStringLiteral("Open"))->isVisible(); }));
    test::saveScreenshot(shown.window, QStringLiteral("activity-row-succeeded"));
    button(*row, QStringLiteral("Show in Files"))->click();
    button(*row, QStringLiteral("Open"))->click();
    button(*row, QStringLiteral("Quick Preview"))->click();
    EXPECT_EQ(asked.revealed, (std::vector<std::vector<FileUrl>>{{output}}));
    EXPECT_EQ(asked.opened, std::vector<FileUrl>{output});
    EXPECT_EQ(asked.previewed, (std::vector<std::vector<FileUrl>>{{output}}));

    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    EXPECT_EQ(menuTexts(*menu),
              (QStringList{"Show in Files", "Run Again", "Show Originals", "—", "Remove from Activity"}));
    menuAction(*menu, QStringLiteral("Run Again"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return center.center->jobs().size() == 2; }));
    const auto again = center.center->jobs().front();
    EXPECT_NE(again, job);
    EXPECT_EQ(again->sources(), job->sources());
    EXPECT_EQ(again->action(), job->action());
    EXPECT_EQ(again->options(), job->options());
    EXPECT_EQ(again->settings(), job->settings());
    ASSERT_TRUE(test::JobCenterFixture::waitForEnd(again));

    // Deleted while another window had the focus: gone once this one is active again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    fs::remove(output.path());
    shown.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return buttonTexts(*row).isEmpty(); }));
    menu.reset(row->makeContextMenu());
    EXPECT_EQ(menuTexts(*menu), (QStringList{"Run Again", "Show Originals", "—", "Remove from Activity"}));
    menuAction(*menu, QStringLiteral("Show Originals"))->trigger();
    EXPECT_EQ(asked.revealed.back(), std::vector<FileUrl>{FileUrl(source)});

    // With its source deleted too, only removing is left.
    fs::remove(source);
    menu.reset(row->makeContextMenu());
    EXPECT_EQ(menuTexts(*menu), (QStringList{"—", "Remove from Activity"}));
    menuAction(*menu, QStringLiteral("Remove from Activity"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return center.center->jobs().size() == 1; }));
    EXPECT_EQ(center.center->jobs().front(), again);
}

std::shared_ptr<Job> finishedJob(Job::Request request, Job::State state, std::vector<FileUrl> outputs,
                                 std::vector<Job::Failure> failures = {}) {
    auto job = Job::create(std::move(request));
    job->setOutputs(std::move(outputs));
    job->setFailures(std::move(failures));
    job->setState(state);
    job->setFinishedAt(std::chrono::system_clock::now() - std::chrono::hours(26));
    return job;
}

// A batch of small files moves the progress and the file worked on
// thousands of times a second; the row follows a few times a second, and
// still ends on the last of them when nothing comes after.
TEST(JobActivityRow, FastProgressEndsOnItsLastValue) {
    test::LatchedJobCenter center(1);
    auto running = Job::create({.action = WheelAction::convert(FileFormat::jpg), .sources = center.files({"a.png"})});
    running->setState(Job::State::running);
    Asked asked;
    RowWindow shown;
    JobActivityRow* row = shown.add(new JobActivityRow(running, asked.services(*center.center)));
    shown.show();
    const auto* bar = row->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    int drawn = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++drawn; });
    const auto start = std::chrono::steady_clock::now();
    for (int file = 1; file <= 500; ++file) {
        running->setProgress(file / 1000.0);
        running->setDetail(QStringLiteral("photo-%1.png").arg(file));
        QTest::qWait(1);
    }
    ASSERT_TRUE(waitUntil([&] { return bar->value() == 500; })) << bar->value();
    EXPECT_EQ(row->model().status, "photo-500.png");
    // One drawing at once, then one for each interval begun since.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LE(drawn, 2 + took / JobActivityRow::progressInterval) << drawn << " drawings";
    EXPECT_GE(drawn, 2);
}

TEST(JobActivityRow, RowsInEveryStateWithTheirProblemsExpanded) {
    test::LatchedJobCenter center(1);
    const auto files = center.files({"beach.heic", "dunes.heic", "harbour.heic", "night.heic"});
    const auto outputs = center.files({"beach.jpg", "dunes.jpg", "harbour.jpg"});
    const auto convert = WheelAction::convert(FileFormat::jpg);
    auto running = Job::create({.action = convert, .sources = files});
    running->setState(Job::State::running);
    running->setProgress(0.45);
    running->setDetail(QStringLiteral("harbour.heic"));
    const auto partly = finishedJob({.action = convert, .sources = files}, Job::State::succeeded, outputs,
                                    {{Uuid::random(), "night.heic", "This image could not be decoded.",
                                      QStringLiteral("heif: Invalid input: No 'ftyp' box\nline 2\nline 3\nline 4\n"
                                                     "line 5\nline 6\nline 7")}});
    const auto failed = finishedJob({.action = convert, .sources = {files[0]}}, Job::State::failed, {},
                                    {{Uuid::random(), "beach.heic", "The file is damaged.", std::nullopt}});
    const auto cancelled = finishedJob({.action = WheelAction::tool(ToolKind::compress), .sources = {files[1]}},
                                       Job::State::cancelled, {});
    auto qr = finishedJob({.action = WheelAction::tool(ToolKind::readQRCode), .sources = {files[2]}},
                          Job::State::succeeded, {});
    qr->setQr({QRResult("harbour.heic", std::nullopt, "https://example.com")});
    qr->setNotices({QStringLiteral("Only the first frame was read.")});

    Asked asked;
    RowWindow shown;
    std::vector<JobActivityRow*> rows;
    for (const auto& job : {running, partly, failed, cancelled, qr})
        rows.push_back(shown.add(new JobActivityRow(job, asked.services(*center.center))));
    shown.show();
    auto* disclosure = rows[1]->findChild<QToolButton*>(QStringLiteral("problems"));
    ASSERT_TRUE(disclosure->isVisible());
    EXPECT_EQ(disclosure->text(), "1 problem");
    EXPECT_FALSE(rows[2]->findChild<QToolButton*>(QStringLiteral("problems"))->isVisible());
    disclosure->click();
    QLabel* details = nullptr;
    for (QLabel* label : rows[1]->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("heif:"))) details = label;
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().endsWith(QStringLiteral("line 6…")));
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonTexts(*rows[4]), QStringList{"Show QR Results"});
    button(*rows[4], QStringLiteral("Show QR Results"))->click();
    EXPECT_EQ(asked.qrShown, 1);
    shown.window.resize(460, shown.window.sizeHint().height());
    ASSERT_TRUE(waitUntil([&] { return details->isVisible() && button(*rows[4], "Show QR Results")->isVisible(); }));
    test::saveScreenshot(shown.window, QStringLiteral("activity-rows-each-state"));
}

// What a row shows a person, a line each in order: each shown label's text,
// picture size and colour, button, bar and the state icon's name.
std::string shownContent(const JobActivityRow& row) {
    QStringList shown;
    for (const QWidget* widget : row.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&row)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            const QPixmap picture = label->pixmap();
            shown << QStringLiteral("label %1 %2x%3 %4")
                         .arg(label->text())
                         .arg(picture.width())
                         .arg(picture.height())
                         .arg(label->palette().color(QPalette::WindowText).name());
        } else if (const auto* pushed = qobject_cast<const QAbstractButton*>(widget)) {
            shown << QStringLiteral("button %1 %2").arg(pushed->text()).arg(pushed->isChecked());
        } else if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
            shown << QStringLiteral("bar %1/%2").arg(bar->value()).arg(bar->maximum());
        } else if (widget->objectName() == QStringLiteral("stateIcon")) {
            shown << QStringLiteral("state %1").arg(widget->accessibleName());
        }
    }
    return shown.join(u'\n').toStdString();
}

// A list that drops one job's row as it adds another's hands the row over:
// it then shows the new job exactly as a row made for it would, folded,
// follows that job alone, and its commands act on it.
TEST(JobActivityRow, ARowGivenAnotherJobShowsItAsANewRowWould) {
    test::LatchedJobCenter center(1);
    const auto files = center.files({"beach.heic", "dunes.heic", "harbour.heic"});
    const auto convert = WheelAction::convert(FileFormat::jpg);
    const auto partly = finishedJob({.action = convert, .sources = files}, Job::State::succeeded,
                                    center.files({"beach.jpg", "dunes.jpg"}),
                                    {{Uuid::random(), "harbour.heic", "This image could not be decoded.",
                                      QStringLiteral("heif: Invalid input")}});
    partly->setNotices({QStringLiteral("Only the first frame was read.")});
    auto running = Job::create({.action = WheelAction::tool(ToolKind::compress), .sources = {files[1]}});
    running->setState(Job::State::running);
    running->setProgress(0.3);
    const auto failed = finishedJob({.action = convert, .sources = {files[0]}}, Job::State::failed, {},
                                    {{Uuid::random(), "beach.heic", "The file is damaged.", std::nullopt}});

    Asked asked;
    RowWindow shown;
    auto* row = shown.add(new JobActivityRow(partly, asked.services(*center.center)));
    shown.show();
    row->findChild<QToolButton*>(QStringLiteral("problems"))->click();
    // Each job in turn, ending where it began, and each compared with a row
    // made for it.
    for (const auto& job : {running, failed, partly}) {
        SCOPED_TRACE(job->title().toStdString());
        auto* fresh = shown.add(new JobActivityRow(job, asked.services(*center.center)));
        row->setJob(job);
        shown.window.resize(460, shown.window.sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_EQ(shownContent(*row), shownContent(*fresh));
        EXPECT_EQ(row->model(), fresh->model());
        delete fresh;
    }

    // Handed to the running job, the row follows it and not the job it
    // showed before, and its Cancel cancels it; a menu left open for the job
    // before closes rather than act on this one.
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    menu->popup(row->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    row->setJob(running);
    EXPECT_FALSE(menu->isVisible());
    partly->setNotices({});
    running->setProgress(0.6);
    auto* bar = row->findChild<QProgressBar*>();
    ASSERT_TRUE(waitUntil([&] { return bar->value() == 600; }));
    EXPECT_TRUE(row->model().notices.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(row->model().stateName, "running");
    button(*row, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return running->cancellation()->isCancelled(); }));
    EXPECT_FALSE(partly->cancellation()->isCancelled());
}

// Every paint event the application delivers while it lives, and the states
// the rows of one job were drawn in.
struct PaintLog : QObject {
    std::shared_ptr<Job> job;
    std::vector<std::pair<QPointer<QWidget>, QRegion>> paints;
    QStringList rowStates;

    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        paints.emplace_back(widget, static_cast<QPaintEvent*>(event)->region());
        if (const auto* row = qobject_cast<const JobActivityRow*>(widget); row && row->job() == job)
            if (rowStates.isEmpty() || rowStates.back() != row->model().stateName) rowStates << row->model().stateName;
        return false;
    }
    int count(const QWidget& widget) const {
        return static_cast<int>(std::count_if(paints.begin(), paints.end(), [&](const auto& paint) {
            return paint.first == &widget;
        }));
    }
    QRegion region(const QWidget& widget) const {
        QRegion all;
        for (const auto& [painted, region] : paints)
            if (painted == &widget) all += region;
        return all;
    }
};

// Until two frames have come: what the last change set going is drawn by
// then.
void waitForTwoFrames() {
    QObject context;
    int frames = 0;
    FrameUpdates::shared().call(&context, [&] {
        ++frames;
        FrameUpdates::shared().call(&context, [&] { ++frames; });
    });
    ASSERT_TRUE(waitUntil([&] { return frames == 2; }));
}

// A job run while Home shows costs the window what a person sees change: its
// row appears running (the job started as it was added), and changes when
// the job ends; the rows below move and the sidebar's badge changes, and
// nothing above the rows is drawn again, whether the job is the first,
// another, or one that pushes the oldest row out.
TEST(JobActivityRow, AJobOnHomeRedrawsOnlyTheRowsAndTheBadge) {
    for (const int earlier : {0, 1, 4}) {
        SCOPED_TRACE(earlier);
        test::MainWindowFixture fixture;
        JobCenter& jobs = *fixture.center.center;
        Asked asked;
        // Rows are made, and given over, as the program's are.
        JobRowFactory::setFactory(
            [&](const std::shared_ptr<Job>& job) { return new JobActivityRow(job, asked.services(jobs)); },
            &JobActivityRow::takeOver);
        // The jobs run one at a time: the engine's call number is the job's.
        const auto runToTheEnd = [&](const std::shared_ptr<Job>& job, std::size_t call, const std::string& output) {
            ASSERT_TRUE(waitUntil([&] { return fixture.center.engine->started() > call; }));
            fixture.center.engine->finish(call, ToolResult{{fixture.center.file(output)}, {}, {}, {}});
            ASSERT_TRUE(test::JobCenterFixture::waitForEnd(job));
        };
        for (int job = 0; job < earlier; ++job) {
            const std::string name = "earlier-" + std::to_string(job);
            runToTheEnd(jobs.submit({fixture.center.file(name + ".png")}, WheelAction::convert(FileFormat::jpg)),
                        static_cast<std::size_t>(job), name + ".jpg");
        }
        MainWindow& window = fixture.shownWindow();
        HomeView& home = window.home();
        waitForTwoFrames();

        const bool barBefore = home.verticalScrollBar()->isVisible();
        const auto rowsBefore = home.findChildren<JobActivityRow*>();
        PaintLog log;
        const auto job = jobs.submit({fixture.center.file("tiny.png")}, WheelAction::convert(FileFormat::jpg));
        log.job = job;
        const auto rowOf = [&] {
            for (auto* row : home.findChildren<JobActivityRow*>())
                if (row->job() == job) return row;
            return static_cast<JobActivityRow*>(nullptr);
        };
        ASSERT_TRUE(waitUntil([&] { return !log.rowStates.isEmpty(); }));
        waitForTwoFrames();
        const int runningHeight = rowOf()->height();
        const int scrollBarDrawings = log.count(*home.verticalScrollBar());
        runToTheEnd(job, static_cast<std::size_t>(earlier), "tiny.jpg");
        ASSERT_TRUE(waitUntil([&] { return log.rowStates.back() == "succeeded"; }));
        waitForTwoFrames();
        // The ending changes the row alone: it keeps its height, so the list
        // and its scroll bar stay as they were.
        EXPECT_EQ(rowOf()->height(), runningHeight);
        EXPECT_EQ(log.count(*home.verticalScrollBar()), scrollBarDrawings);

        EXPECT_EQ(log.rowStates, (QStringList{"running", "succeeded"}));
        // A job that pushes the oldest row out takes that row over.
        if (earlier == 4) {
            const auto rowsAfter = home.findChildren<JobActivityRow*>();
            EXPECT_EQ(QSet(rowsBefore.begin(), rowsBefore.end()), QSet(rowsAfter.begin(), rowsAfter.end()));
        }
        EXPECT_EQ(buttonTexts(*rowOf()), (QStringList{"Show in Files", "Open", "Quick Preview"}));
        // The first row may bring the scroll bar, which narrows the column.
        const int narrowed = home.verticalScrollBar()->isVisible() && !barBefore ? 1 : 0;
        EXPECT_EQ(log.count(home.dropZone()), narrowed);
        EXPECT_EQ(log.count(home.downloadCard()), narrowed);
        if (earlier > 0) {
            EXPECT_EQ(log.count(home.seeAllButton()), 0);
        }
        const QListView& sidebar = window.sidebar();
        const QRect badgeRow =
            sidebar.visualRect(window.sidebarModel().index(SidebarModel::rowOf(MainSection::activity)));
        EXPECT_FALSE(log.region(*sidebar.viewport()).isEmpty());
        EXPECT_TRUE((log.region(*sidebar.viewport()) - badgeRow).isEmpty());

        // What the window shows, drawn piece by piece, is what it would show
        // drawn whole.
        EXPECT_EQ(window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32),
                  window.grab().toImage().convertToFormat(QImage::Format_RGB32));
        home.ensureWidgetVisible(rowOf());
        test::saveScreenshot(window, QStringLiteral("main-window-home-job-ended-after-%1").arg(earlier));
        JobRowFactory::setFactory(nullptr);
    }
}

// A job that starts and ends before the window's next frame (a tiny file
// converted) is drawn once, as it ended: its row appears finished, and the
// sidebar's badge, which would count it for a moment, is not drawn at all.
TEST(JobActivityRow, AJobThatEndsWithinAFrameIsDrawnOnceAsItEnded) {
    test::MainWindowFixture fixture;
    JobCenter& jobs = *fixture.center.center;
    Asked asked;
    JobRowFactory::setFactory([&](const std::shared_ptr<Job>& job) {
        return new JobActivityRow(job, asked.services(jobs));
    });
    MainWindow& window = fixture.shownWindow();
    HomeView& home = window.home();
    waitForTwoFrames();
    // The job comes after a quiet spell, as a verb typed in a terminal does.
    const auto lastFrame = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - lastFrame > 2 * FrameUpdates::frame; }));

    PaintLog log;
    const auto job = jobs.submit({fixture.center.file("tiny.png")}, WheelAction::convert(FileFormat::jpg));
    log.job = job;
    // The job's news is delivered, but no frame comes, until it has ended:
    // however slow the machine, it ends within the frame.
    const auto deliverUntil = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    };
    ASSERT_TRUE(deliverUntil([&] { return fixture.center.engine->started() == 1; }));
    fixture.center.engine->finish(0, ToolResult{{fixture.center.file("tiny.jpg")}, {}, {}, {}});
    ASSERT_TRUE(deliverUntil([&] { return !job->isActive(); }));
    waitForTwoFrames();

    EXPECT_EQ(log.rowStates, QStringList{"succeeded"});
    JobActivityRow* row = nullptr;
    for (auto* shown : home.findChildren<JobActivityRow*>())
        if (shown->job() == job) row = shown;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(log.count(*row), 1);
    EXPECT_EQ(buttonTexts(*row), (QStringList{"Show in Files", "Open", "Quick Preview"}));
    EXPECT_EQ(log.count(*window.sidebar().viewport()), 0);
    JobRowFactory::setFactory(nullptr);
}

TEST(JobActivityRow, HomeAndActivityShowTheseRowsAndSurviveTheirOwnCommands) {
    test::MainWindowFixture fixture;
    JobCenter& jobs = *fixture.center.center;
    Asked asked;
    JobRowFactory::setFactory([&](const std::shared_ptr<Job>& job) {
        return new JobActivityRow(job, asked.services(jobs));
    });
    const auto first = jobs.submit({fixture.center.file("beach.png")}, WheelAction::convert(FileFormat::jpg));
    const auto second = jobs.submit({fixture.center.file("talk.mp3")}, WheelAction::tool(ToolKind::normalizeAudio));
    ASSERT_TRUE(waitUntil([&] { return fixture.center.engine->started() == 2; }));
    fixture.center.engine->finish(fixture.center.engine->indexOf("beach.png"),
                                  ToolResult{{fixture.center.file("beach.jpg")}, {}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !first->isActive(); }));

    MainWindow& window = fixture.shownWindow();
    fixture.controller().show(MainSection::activity);
    auto* activity = dynamic_cast<ActivityView*>(window.currentSectionView());
    ASSERT_NE(activity, nullptr);
    auto* firstRow = dynamic_cast<JobActivityRow*>(activity->rowOf(first->id()));
    ASSERT_NE(firstRow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return button(*firstRow, QStringLiteral("Open")) && button(*firstRow, "Open")->isVisible(); }));
    test::saveScreenshot(window, QStringLiteral("main-window-activity-rows"));

    // The view deletes the row while the command is still on its way out.
    std::unique_ptr<QMenu> menu(firstRow->makeContextMenu());
    menuAction(*menu, QStringLiteral("Remove from Activity"))->trigger();
    menu.reset();
    ASSERT_TRUE(waitUntil([&] { return activity->rowOf(first->id()) == nullptr; }));

    fixture.controller().show(MainSection::home);
    QApplication::processEvents();
    JobActivityRow* secondRow = nullptr;
    for (auto* row : window.findChildren<JobActivityRow*>())
        if (row->job() == second && row->isVisible()) secondRow = row;
    ASSERT_NE(secondRow, nullptr);
    test::saveScreenshot(window, QStringLiteral("main-window-home-rows"));
    button(*secondRow, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return second->state() == Job::State::cancelled; }));
    JobRowFactory::setFactory(nullptr);
}

}  // namespace
}  // namespace tamarindle

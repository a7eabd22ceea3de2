/*
 * Shows one job as a row of widgets and turns clicks on it into commands. The constructor builds
 * the fixed skeleton; refresh then computes a JobRowModel from the job and updates the widgets,
 * mostly where the new model differs from the previous one. Job signals reach refresh through
 * refreshSoon, which waits for a frame, or refreshProgressSoon, which also spaces the updates in
 * time. A row can be handed another job through setJob, which first cuts its ties to the old one.
 * Buttons and menu items end in the two run overloads, which check the files again at that moment.
 */
#include "app/mainwindow/JobActivityRow.h"

#include <cassert>
#include <optional>

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/BusyIndicator.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/FrameUpdates.h"
#include "app/mainwindow/JobProgressBar.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/LayoutPause.h"
#include "app/mainwindow/OpenFile.h"
#include "app/mainwindow/QuickLookCoordinator.h"
#include "app/mainwindow/Typography.h"
#include "app/mainwindow/WrappingLabel.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/SymbolIcon.h"
#include "platform/desktop/FileManagerReveal.h"

namespace tamarindle {

namespace {

constexpr int iconFrame = 28;

// The row touches widgets and unguarded flags, so it belongs to the GUI thread. The check vanishes
// in builds with NDEBUG.
void assertMainThread() { assert(QThread::currentThread() == qApp->thread()); }

// The secondary colour comes from the palette, which is why a palette change makes the row set its
// colours again; green, orange and red are fixed.
QColor tintColour(JobRowModel::Tint tint, const QPalette& palette) {
    switch (tint) {
    case JobRowModel::Tint::secondary:
    case JobRowModel::Tint::platform:
        return secondaryTextColour(palette);
    case JobRowModel::Tint::green:
        return QColor(0x2e, 0xa0, 0x43);
    case JobRowModel::Tint::orange:
        return QColor(0xe5, 0x7c, 0x00);
    case JobRowModel::Tint::red:
        return QColor(0xd9, 0x30, 0x25);
    }
    // Reached only by a value that is none of the cases above; the function still has to return a
    // colour.
    return secondaryTextColour(palette);
}

QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Taking an item out of a layout leaves its widget alive as a child of the row, so widgets are
// deleted by hand. An inner layout is its own layout item: it is emptied first and then deleted as
// the item. A stretch is neither, and only the item goes. Widgets are deleted at once, not through
// deleteLater, so this must not run inside a handler of one of them.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        else if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

// Made at the first call and shared by the rows after that. The application object owns it, so the
// application must exist by then.
FileManagerReveal& sharedReveal() {
    static auto* reveal = new FileManagerReveal(QDBusConnection::sessionBus(), qApp);
    return *reveal;
}

}  // namespace

// Bundles what a row needs from outside itself, so the constructor can be given another set, with
// its own clock or file check for instance. The job center is held by reference and has to outlive
// the row.
JobActivityRow::Services JobActivityRow::standardServices(JobCenter& jobs) {
    return {
        .jobs = jobs,
        .reveal = [](const std::vector<FileUrl>& files) { sharedReveal().reveal(files); },
        .open = &openWithDefaultApplication,
        .quickPreview = [](const std::vector<FileUrl>& files) { QuickLookCoordinator::shared().show(files); },
        .showQrResults = [](const std::shared_ptr<Job>& job) { QRResultsWindow::show(job); },
        .downloadAgain =
            [](const DownloadRequest& request) {
                // Without a download window controller the request is dropped.
                if (auto* downloads = DownloadWindowController::shared()) downloads->show(request);
            },
        .fileExists = &JobCenter::fileExists,
        .clock = std::chrono::system_clock::now,
    };
}

// Registers the two ways a list gets a row: making a new one, and handing an existing one another
// job. Lists such as the one in HomeView go through JobRowFactory and need not know this class.
void JobActivityRow::install() {
    JobRowFactory::setFactory(
        [](const std::shared_ptr<Job>& job) { return new JobActivityRow(job, standardServices(JobCenter::shared())); },
        &JobActivityRow::takeOver);
}

// Returns false for a widget of another class, leaving it untouched, so the caller knows to make a
// new row instead.
bool JobActivityRow::takeOver(QWidget* row, const std::shared_ptr<Job>& job) {
    auto* activityRow = qobject_cast<JobActivityRow*>(row);
    if (!activityRow) return false;
    activityRow->setJob(job);
    return true;
}

// The job may not be null: the initialiser of subtitle_ already reads it. For the same reason job_
// has to be declared before subtitle_ in the class, since members are initialised in declaration
// order.
JobActivityRow::JobActivityRow(std::shared_ptr<Job> job, Services services, QWidget* parent)
    : QWidget(parent),
      job_(std::move(job)),
      services_(std::move(services)),
      iconSlot_(new QWidget),
      title_(plainLabel()),
      finished_(plainLabel()),
      subtitle_(new ElidedLabel(job_->subtitle())),
      bar_(new JobProgressBar),
      status_(new WrappingLabel),
      notices_(new QVBoxLayout),
      disclosure_(new QToolButton),
      problems_(new QWidget) {
    assertMainThread();
    setObjectName(QStringLiteral("jobActivityRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    iconSlot_->setObjectName(QStringLiteral("stateIcon"));
    iconSlot_->setFixedSize(iconFrame, iconFrame);
    auto* iconLayout = new QHBoxLayout(iconSlot_);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->setAlignment(Qt::AlignCenter);
    row->addWidget(iconSlot_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);

    auto* header = new QHBoxLayout;
    title_->setFont(textFont(font(), TextStyle::headline));
    finished_->setFont(textFont(font(), TextStyle::caption));
    setSecondaryText(*finished_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(finished_, 0, Qt::AlignBaseline);
    column->addLayout(header);

    subtitle_->setFont(textFont(font(), TextStyle::callout));
    setSecondaryText(*subtitle_);
    column->addWidget(subtitle_);

    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    // A row keeps the bar's room once its job has ended: the rows below stay
    // where they were, and the list is not laid out and drawn again for it.
    QSizePolicy barRoom = bar_->sizePolicy();
    // Without this the layout would give the space of a hidden bar to the widgets below it.
    barRoom.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(barRoom);
    column->addWidget(bar_);

    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(textFont(font(), TextStyle::callout));
    // At most two lines.
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing());
    column->addWidget(status_);

    notices_->setSpacing(2);
    column->addLayout(notices_);

    disclosure_->setObjectName(QStringLiteral("problems"));
    disclosure_->setAutoRaise(true);
    disclosure_->setCheckable(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setFont(textFont(font(), TextStyle::caption));
    // Runs for a click and also when setJob unchecks the button, so both ways of folding keep the
    // flag, the arrow and the list in step.
    connect(disclosure_, &QToolButton::toggled, this, [this](bool shown) {
        showDetails_ = shown;
        disclosure_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
        problems_->setVisible(shown);
    });
    disclosure_->hide();
    column->addWidget(disclosure_, 0, Qt::AlignLeft);
    auto* problemsLayout = new QVBoxLayout(problems_);
    problemsLayout->setContentsMargins(16, 0, 0, 0);
    problemsLayout->setSpacing(6);
    problems_->hide();
    column->addWidget(problems_);

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    column->addLayout(buttons_);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A fresh menu is made for each request and deletes itself once closed. popup returns at
        // once, so the row goes on refreshing while the menu is open.
        QMenu* menu = makeContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });

    followJob();
    progressPause_.setSingleShot(true);
    connect(&progressPause_, &QTimer::timeout, this, &JobActivityRow::refreshSoon);
    // The model also depends on the clock, so a row needs refreshing even when its job sends no
    // signal. The timer is only set up here; showEvent starts it.
    minute_.setInterval(std::chrono::minutes(1));
    connect(&minute_, &QTimer::timeout, this, &JobActivityRow::refresh);
    // Called directly rather than through refreshSoon, so the row has its contents and a proper
    // size before it is put into a list.
    refresh();
}

// Connects the current job's signals in two groups: those of the first are drawn at the next
// frame, while progress and detail go through the time limit of refreshProgressSoon. Each braced
// list needs signals of one and the same pointer type, so a signal with other parameters has to be
// connected separately.
void JobActivityRow::followJob() {
    for (const auto signal : {&Job::stateChanged, &Job::outputsChanged, &Job::noticesChanged, &Job::failuresChanged,
                              &Job::qrChanged, &Job::finishedAtChanged})
        connect(job_.get(), signal, this, &JobActivityRow::refreshSoon);
    for (const auto signal : {&Job::progressChanged, &Job::detailChanged})
        connect(job_.get(), signal, this, &JobActivityRow::refreshProgressSoon);
}

void JobActivityRow::refreshProgressSoon() {
    // A refresh that is already waiting, for a frame or for the timer, will read the newest
    // progress anyway.
    if (refreshPending_ || progressPause_.isActive()) return;
    // The steady clock is used because a change of the system time must not stretch or shorten the
    // pause.
    const auto since = std::chrono::steady_clock::now() - lastRefresh_;
    if (since >= progressInterval) {
        refreshSoon();
        return;
    }
    // The timer counts whole milliseconds, so the rest is rounded up: with 69.6 ms left it is
    // started for 70 rather than 69. The last progress before a quiet spell is thus still drawn,
    // only later.
    progressPause_.start(std::chrono::ceil<std::chrono::milliseconds>(progressInterval - since));
}

// Puts another job into this row, which spares the list a new widget. The order matters: the old
// job is disconnected while job_ still points to it, and the new one is followed before the
// refresh that draws it.
void JobActivityRow::setJob(std::shared_ptr<Job> job) {
    assertMainThread();
    // A null job is ignored because the rest of the class uses job_ without testing it. For the
    // same job, going on would only close its menu and fold its problems.
    if (!job || job == job_) return;
    // Removes all connections from the old job to this row. Otherwise its signals would go on
    // refreshing the row, and a job that came back later would be connected twice.
    disconnect(job_.get(), nullptr, this, nullptr);
    // A menu opened for the job that leaves would act on the one that comes:
    // it closes, as it went with the row before.
    for (QMenu* menu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) menu->close();
    job_ = std::move(job);
    followJob();
    // Another job's problems open folded, as in a new row.
    if (disclosure_->isChecked()) disclosure_->setChecked(false);
    refresh();
}

void JobActivityRow::refreshSoon() {
    // Several signals within one frame lead to a single refresh.
    if (refreshPending_) return;
    refreshPending_ = true;
    FrameUpdates::shared().call(this, [this] {
        // The flag is tested again because a direct refresh, from setJob or showEvent for example,
        // may have done the work before the frame came.
        if (refreshPending_) refresh();
    });
}

// Brings the widgets into line with the job. Every route to drawing ends here, so it first cancels
// the waiting ones: clearing the flag disarms a frame call and stopping the timer drops a delayed
// progress update.
void JobActivityRow::refresh() {
    refreshPending_ = false;
    progressPause_.stop();
    lastRefresh_ = std::chrono::steady_clock::now();
    // The list above holds still; widgets made here are shown at once, in
    // the pause, instead of each on its own later.
    std::optional<LayoutPause> listPause;
    // The list is held still only when the row is visible inside a laid-out parent; during
    // construction there may be no such parent.
    if (isVisible() && parentWidget() && parentWidget()->layout()) listPause.emplace(*parentWidget()->layout());
    // And so does the row's own layout, laid out once for all its changes.
    const LayoutPause rowPause(*layout());
    const JobRowModel old = model_;
    // True on the first pass and again after a palette change, when values equal to the old ones
    // still have to be set because their colours differ.
    const bool first = !drawn_;
    drawn_ = true;
    // Takes in the files on disk and the time as well as the job, so two refreshes of an unchanged
    // job can still give different models.
    model_ = JobRowModel::from(*job_, services_.fileExists, services_.clock());
    // Only what changed is set: in a long list, every widget touched is
    // another one for the window to look at when it next paints.
    if (first || old.stateIcon != model_.stateIcon) setStateIcon();
    if (first || old.stateName != model_.stateName) iconSlot_->setAccessibleName(model_.stateName);

    title_->setText(model_.title);
    if (first || old.finished != model_.finished) {
        finished_->setText(model_.finished);
        finished_->setVisible(!model_.finished.isEmpty());
    }
    // What the job works on changes only with the job.
    if (!first && old.subtitle != model_.subtitle) subtitle_->setFullText(model_.subtitle);
    // On the first pass the label already has its text from the constructor, so just its
    // visibility remains to be set.
    if (first || old.subtitle != model_.subtitle) subtitle_->setVisible(!model_.subtitle.isEmpty());

    if (first || old.bar != model_.bar) {
        bar_->setVisible(model_.bar != JobRowModel::Bar::none);
        // An empty range from 0 to 0 is how QProgressBar shows work of unknown length; otherwise
        // the bar counts in thousandths.
        if (model_.bar == JobRowModel::Bar::indeterminate) bar_->setRange(0, 0);
        else bar_->setRange(0, 1000);
    }
    // A progress of 0.425 becomes 425. The cast cuts off fractions, so 0.9996 gives 999 and the
    // bar is not full before the job is.
    bar_->setValue(static_cast<int>(model_.progress * 1000));

    status_->setText(model_.status);
    if (first || old.statusIsError != model_.statusIsError) {
        // Starts from the row's own palette each time, so the red goes away again when the status
        // is no longer an error.
        QPalette statusColours = palette();
        if (model_.statusIsError)
            statusColours.setColor(QPalette::WindowText, tintColour(JobRowModel::Tint::red, palette()));
        status_->setPalette(statusColours);
    }

    if (old.notices != model_.notices || notices_->isEmpty() != model_.notices.isEmpty()) {
        // One changed notice replaces the whole list; lines are not matched one by one.
        clearLayout(notices_);
        for (const QString& notice : model_.notices) {
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            const QFont caption = textFont(font(), TextStyle::caption);
            auto* icon = new QLabel;
            const int side = QFontMetrics(caption).height();
            icon->setPixmap(symbolIcon("info.circle", secondaryTextColour(palette())).pixmap(side, side));
            auto* text = new WrappingLabel(notice);
            text->setFont(caption);
            setSecondaryText(*text);
            line->addWidget(icon, 0, Qt::AlignTop);
            line->addWidget(text, 1);
            notices_->addLayout(line);
            icon->show();
            text->show();
        }
    }
    if (old.problems != model_.problems || old.problemsTitle != model_.problemsTitle) rebuildProblems();
    if (old.buttons != model_.buttons || buttons_->isEmpty()) rebuildButtons();
    // The layout work itself is left to the frame, after the pauses above have ended with this
    // function.
    FrameUpdates::shared().layOut(*this);
}

void JobActivityRow::setStateIcon() {
    clearLayout(iconSlot_->layout());
    const QFont title2 = textFont(font(), TextStyle::title2);
    // The icon follows the heading font but is held to the 28 pixels of its slot. The spinner
    // takes three quarters of that in whole pixels: a side of 22 gives 66 / 4 = 16.
    const int side = std::min(iconFrame, QFontMetrics(title2).height());
    if (model_.stateIcon == JobRowModel::StateIcon::spinner) {
        auto* spinner = new BusyIndicator(side * 3 / 4);
        iconSlot_->layout()->addWidget(spinner);
        spinner->show();
        return;
    }
    auto* icon = new QLabel;
    const QColor colour = tintColour(JobRowModel::tintOf(model_.stateIcon), palette());
    // The device pixel ratio is passed so that the symbol is rendered sharp on a scaled screen.
    icon->setPixmap(
        symbolIcon(JobRowModel::symbolOf(model_.stateIcon), colour).pixmap(QSize(side, side), devicePixelRatioF()));
    iconSlot_->layout()->addWidget(icon);
    icon->show();
}

// Replaces the problem list and its disclosure button's title. The folded state is kept in
// showDetails_, not in the widgets that are deleted, so a list the user has opened stays open when
// another problem arrives.
void JobActivityRow::rebuildProblems() {
    disclosure_->setVisible(!model_.problemsTitle.isEmpty());
    disclosure_->setText(model_.problemsTitle);
    disclosure_->setArrowType(showDetails_ ? Qt::DownArrow : Qt::RightArrow);
    clearLayout(problems_->layout());
    for (const JobRowModel::Problem& problem : model_.problems) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(2);
        auto* line = new WrappingLabel(problem.line);
        line->setFont(textFont(font(), TextStyle::caption));
        entry->addWidget(line);
        if (problem.details) {
            auto* details = plainLabel(*problem.details);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // Nine tenths of the caption size: a caption of 10 points gives details of 9.
            mono.setPointSizeF(textFont(font(), TextStyle::caption).pointSizeF() * 0.9);
            details->setFont(mono);
            details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            setSecondaryText(*details);
            entry->addWidget(details);
        }
        // The cast holds because the constructor gives problems_ a QVBoxLayout; QLayout itself has
        // no addLayout.
        static_cast<QVBoxLayout*>(problems_->layout())->addLayout(entry);
    }
    problems_->setVisible(showDetails_ && !model_.problems.empty());
}

void JobActivityRow::rebuildButtons() {
    clearLayout(buttons_);
    for (const JobRowModel::Button button : model_.buttons) {
        auto* push = new QPushButton(JobRowModel::textOf(button));
        push->setAutoDefault(false);
        push->setFont(textFont(font(), TextStyle::callout));
        // Captures the command and not the button, which the next rebuild may delete; its
        // connection goes with it.
        connect(push, &QPushButton::clicked, this, [this, button] { run(button); });
        buttons_->addWidget(push);
        push->show();
    }
    // Takes up the spare width, so the buttons keep their own size at the left.
    buttons_->addStretch(1);
}

// Builds the menu from a model made now rather than from model_, since files may have come or gone
// since the last refresh. The menu is a child of the row, which is how setJob finds it to close
// it; deleting it on close is left to the caller.
QMenu* JobActivityRow::makeContextMenu() {
    assertMainThread();
    const JobRowModel now = JobRowModel::from(*job_, services_.fileExists, services_.clock());
    auto* menu = new QMenu(this);
    for (const JobRowModel::MenuItem item : now.menu) {
        if (item == JobRowModel::MenuItem::divider) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(JobRowModel::textOf(item), this, [this, item] { run(item); });
    }
    return menu;
}

// The files that exist when a command is chosen, not when the row was drawn.
std::vector<FileUrl> JobActivityRow::existingOutputs() const {
    return JobRowModel::existing(job_->outputs(), services_.fileExists);
}
std::vector<FileUrl> JobActivityRow::existingSources() const {
    return JobRowModel::existing(job_->sources(), services_.fileExists);
}

// The job center's list may change under these (a new job, a removal), and
// the views then delete their rows: the calls leave the row's own handlers
// first.
void JobActivityRow::run(JobRowModel::Button button) {
    assertMainThread();
    switch (button) {
    case JobRowModel::Button::cancel:
        // The lambda holds the job by shared pointer and does not touch the row, so it still works
        // if the row is gone when it runs. The job center is the context object: if that is
        // destroyed first, the call is dropped.
        QMetaObject::invokeMethod(
            &services_.jobs, [&jobs = services_.jobs, job = job_] { jobs.cancel(job); }, Qt::QueuedConnection);
        return;
    case JobRowModel::Button::showInFiles:
        services_.reveal(existingOutputs());
        return;
    case JobRowModel::Button::open:
        // Opens the first output that still exists and does nothing when none is left.
        if (const auto outputs = existingOutputs(); !outputs.empty()) services_.open(outputs.front());
        return;
    case JobRowModel::Button::quickPreview:
        services_.quickPreview(existingOutputs());
        return;
    case JobRowModel::Button::showQrResults:
        services_.showQrResults(job_);
        return;
    }
}

void JobActivityRow::run(JobRowModel::MenuItem item) {
    assertMainThread();
    JobCenter& jobs = services_.jobs;
    switch (item) {
    case JobRowModel::MenuItem::cancel:
        // Goes through the button's command, so both ways of cancelling are queued alike.
        run(JobRowModel::Button::cancel);
        return;
    case JobRowModel::MenuItem::showInFiles:
        services_.reveal(existingOutputs());
        return;
    case JobRowModel::MenuItem::downloadAgain:
        // A job without a download request has nothing to repeat.
        if (job_->download()) services_.downloadAgain(*job_->download());
        return;
    case JobRowModel::MenuItem::runAgain:
        // The sources that exist are collected now, when the item is chosen, while the action,
        // options and settings are read from the job when the queued call runs.
        QMetaObject::invokeMethod(
            &jobs,
            [&jobs, job = job_, sources = existingSources()] {
                jobs.submit(sources, job->action(), job->options(), job->settings());
            },
            Qt::QueuedConnection);
        return;
    case JobRowModel::MenuItem::showOriginals:
        services_.reveal(existingSources());
        return;
    case JobRowModel::MenuItem::divider:
        // makeContextMenu turns dividers into separators without an action, so no click arrives
        // here; the case keeps the switch complete.
        return;
    case JobRowModel::MenuItem::remove:
        // The captured pointer keeps the job alive until the call has finished, even if the list
        // held the last other reference.
        QMetaObject::invokeMethod(
            &jobs, [&jobs, job = job_] { jobs.remove(job); }, Qt::QueuedConnection);
        return;
    }
}

// Refreshes on two outside events the job knows nothing of. On window activation the files are
// checked again, so the buttons follow what happened to them while another window was in front.
bool JobActivityRow::event(QEvent* event) {
    // Windows pass their activation down to every visible child.
    if (event->type() == QEvent::WindowActivate) refresh();
    // Colours taken from the palette are set again.
    if (event->type() == QEvent::PaletteChange && drawn_) {
        // Makes the next refresh count as a first one, which sets the icon and status colours even
        // though the model is the same. While that refresh is waiting, further palette changes
        // need nothing more.
        drawn_ = false;
        refreshSoon();
    }
    return QWidget::event(event);
}

void JobActivityRow::showEvent(QShowEvent* event) {
    // A row shown again catches up with its times; one just drawn (a new
    // row, or one moved to another list) has nothing to catch up with.
    if (refreshPending_ || std::chrono::steady_clock::now() - lastRefresh_ > std::chrono::seconds(1)) refresh();
    // Starting the timer again restarts its interval, so the first tick comes a minute after the
    // row is shown.
    minute_.start();
    QWidget::showEvent(event);
}

void JobActivityRow::hideEvent(QHideEvent* event) {
    // A hidden row does no work by the minute; showEvent makes up for the time that has passed.
    minute_.stop();
    QWidget::hideEvent(event);
}

}  // namespace tamarindle

/*
 * Builds a fixed-width row of widgets for one job and keeps it in step with the job's signals. The
 * constructor sets what stays the same, such as the symbol and the title, and refresh() sets what
 * varies with the job: the bar, the cancel button's visibility and the status line. Cancelling
 * goes the other way, posted to the job center rather than called directly.
 */
#include "app/mainwindow/JobMenuRow.h"

#include <cassert>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// The Activity row's red for a failure.
const QColor kFailureColour(0xd9, 0x30, 0x25);

}  // namespace

JobMenuRow::JobMenuRow(std::shared_ptr<Job> job, JobCenter& jobs, QWidget* parent)
    : QWidget(parent),
      job_(std::move(job)),
      jobs_(jobs),
      title_(new QLabel),
      bar_(new QProgressBar),
      status_(new ElidedLabel(QString())),
      cancel_(new QToolButton) {
    assert(QThread::currentThread() == qApp->thread());
    setFixedWidth(fixedWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);

    auto* icon = new QLabel;
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    // The symbol's side is the line height of the scaled font, so it grows with the text; the
    // cancel icon takes the same side.
    const int side = QFontMetrics(scaledFont(font(), 13.0 / 12.0, QFont::DemiBold)).height();
    icon->setPixmap(symbolIcon(job_->action().symbolName(), palette().color(QPalette::Highlight))
                        .pixmap(QSize(side, side), devicePixelRatioF()));
    row->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // Without this QLabel guesses the format, and a title holding markup such as "<b>" would be
    // drawn as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textFont(font(), TextStyle::callout, QFont::DemiBold));
    title_->setText(job_->title());
    column->addWidget(title_);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(4);
    column->addWidget(bar_);
    status_->setFont(textFont(font(), TextStyle::caption));
    setSecondaryText(*status_);
    column->addWidget(status_);
    row->addLayout(column, 1);

    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoRaise(true);
    cancel_->setIcon(symbolIcon("xmark.circle.fill", secondaryTextColour(palette())));
    cancel_->setIconSize(QSize(side, side));
    cancel_->setToolTip(tr("Cancel"));
    cancel_->setAccessibleName(tr("Cancel %1").arg(job_->title()));
    connect(cancel_, &QToolButton::clicked, this, &JobMenuRow::cancel);
    row->addWidget(cancel_);

    // The braced list deduces a single pointer type, so a signal with other parameters needs a
    // connect of its own.
    for (const auto signal : {&Job::stateChanged, &Job::progressChanged, &Job::detailChanged, &Job::outputsChanged,
                              &Job::failuresChanged, &Job::qrChanged, &Job::noticesChanged})
        connect(job_.get(), signal, this, &JobMenuRow::refresh);
    // The signals tell only of later changes, so the job's present state is drawn here.
    refresh();
}

// The posted call captures the job and the job center but not the row, so it still runs when the
// row has been deleted meanwhile.
void JobMenuRow::cancel() {
    assert(QThread::currentThread() == qApp->thread());
    if (!job_->isActive()) return;
    // The menu may drop this row when the job's list changes.
    QMetaObject::invokeMethod(&jobs_, [&jobs = jobs_, job = job_] { jobs.cancel(job); }, Qt::QueuedConnection);
}

void JobMenuRow::refresh() {
    // A full bar would read as done for a cancelled or failed job too.
    const bool active = job_->isActive();
    bar_->setVisible(active);
    cancel_->setVisible(active);
    // QProgressBar shows a range of 0 to 0 as busy. Otherwise the range is in thousandths: a
    // progress of 0.25 gives 250. It is set before the value, because a value outside the range is
    // ignored.
    if (job_->state() == Job::State::queued) bar_->setRange(0, 0);
    else bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(job_->progress() * 1000));
    status_->setFullText(job_->statusText());
    if (job_->state() == Job::State::failed) {
        QPalette red = status_->palette();
        red.setColor(QPalette::WindowText, kFailureColour);
        status_->setPalette(red);
    }
}

}  // namespace tamarindle

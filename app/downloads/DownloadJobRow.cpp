/*
 * Mirrors a job's current state into labels, an icon and a progress bar. The constructor builds
 * the widgets, connects the job's signals to refresh and calls it once; refresh then reads
 * everything from the job again, so it makes no difference which signal arrived. The row shares
 * ownership of the job, which therefore outlives the labels that show it. Resizing takes a shorter
 * path and only cuts the subtitle again.
 */
#include "app/downloads/DownloadJobRow.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/jobs/Job.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// Failed and cancelled share a symbol; the colour chosen in refresh tells them apart. The empty
// result after the switch is reached only by a value outside the listed states.
std::string_view stateSymbol(Job::State state) {
    switch (state) {
        case Job::State::queued:
        case Job::State::running: return "arrow.down.circle";
        case Job::State::succeeded: return "checkmark.circle";
        case Job::State::failed: return "exclamationmark.circle";
        case Job::State::cancelled: return "exclamationmark.circle";
    }
    return {};
}

}  // namespace

DownloadJobRow::DownloadJobRow(std::shared_ptr<Job> job, QWidget* parent) : QWidget(parent), job_(std::move(job)) {
    setObjectName(QStringLiteral("downloadJobRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    icon_ = new QLabel;
    icon_->setFixedSize(24, 24);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);
    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    column->addWidget(title_);
    subtitle_ = new QLabel;
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    // Lets the label shrink below its text, so a long subtitle can't force the row wider.
    subtitle_->setMinimumWidth(1);
    column->addWidget(subtitle_);
    progress_ = new QProgressBar;
    // The job's progress is a fraction, shown in thousandths: 0.4567 becomes 457 in refresh.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    column->addWidget(progress_);
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status_);

    // The loop works because the five signals have one signature and so one pointer type; a signal
    // with other parameters needs its own connect.
    for (auto signal : {&Job::stateChanged, &Job::progressChanged, &Job::detailChanged, &Job::outputsChanged,
                        &Job::failuresChanged})
        connect(job_.get(), signal, this, &DownloadJobRow::refresh);
    refresh();
}

void DownloadJobRow::refresh() {
    const Job::State state = job_->state();
    QColor colour = palette().color(QPalette::WindowText);
    if (state == Job::State::failed) colour = QColor(0xc0, 0x1c, 0x28);
    if (state == Job::State::succeeded) colour = QColor(0x26, 0xa2, 0x69);
    icon_->setPixmap(symbolIcon(stateSymbol(state), colour).pixmap(24, 24, QIcon::Normal, QIcon::On));
    const std::string_view raw = Job::rawValue(state);
    icon_->setAccessibleName(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
    title_->setText(job_->title());
    subtitle_->setToolTip(job_->subtitle().toHtmlEscaped());
    subtitle_->setText(fontMetrics().elidedText(job_->subtitle(), Qt::ElideMiddle, std::max(subtitle_->width(), 1)));
    progress_->setVisible(job_->isActive());
    progress_->setValue(static_cast<int>(std::lround(job_->progress() * 1000)));
    status_->setText(job_->statusText());
    // Starts from the row's own palette on each refresh, so the red doesn't linger once the state
    // is no longer failed.
    QPalette statusPalette = palette();
    if (state == Job::State::failed) statusPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    status_->setPalette(statusPalette);
}

// A new width sends no job signal, so the subtitle is cut here too, from the job's full text, and
// regains characters when the row widens.
void DownloadJobRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    subtitle_->setText(fontMetrics().elidedText(job_->subtitle(), Qt::ElideMiddle, std::max(subtitle_->width(), 1)));
}

}  // namespace tamarindle

#include "app/mainwindow/ActivityView.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/jobs/JobCenter.h"
#include "app/mainwindow/CentredColumn.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/RowCard.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// Dividers start past the rows' icons, as on Home.
constexpr int kDividerIndent = 54;

QLabel* makeHeading(const QString& text) {
    auto* heading = new QLabel(text);
    heading->setFont(textFont(heading->font(), TextStyle::headline));
    heading->setContentsMargins(4, 0, 0, 0);
    return heading;
}

}  // namespace

ActivityView::ActivityView(JobCenter& jobs, QWidget* parent)
    : QStackedWidget(parent),
      jobs_(jobs),
      empty_(new EmptyStateWidget("clock.arrow.circlepath", tr("No Activity Yet"),
                                  tr("Conversions and tool results appear here, so you can find them again later."))),
      list_(new QWidget),
      inProgressHeading_(makeHeading(tr("In Progress"))),
      inProgress_(new RowCard(kDividerIndent)),
      earlierHeading_(makeHeading(tr("Earlier"))),
      earlier_(new RowCard(kDividerIndent)),
      clear_(new QToolButton) {
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(8);
    column->addWidget(inProgressHeading_);
    column->addWidget(inProgress_);
    column->addSpacing(16);
    column->addWidget(earlierHeading_);
    column->addWidget(earlier_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(centredColumn(list_, maximumSectionWidth));

    addWidget(empty_);
    addWidget(scroll);

    clear_->setObjectName(QStringLiteral("clearHistory"));
    clear_->setText(tr("Clear History"));
    clear_->setIcon(symbolIcon("trash"));
    clear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear_->setToolTip(tr("Remove finished items from Activity. Files are not deleted."));
    connect(clear_, &QToolButton::clicked, this, &ActivityView::clearHistory);

    connect(&jobs_, &JobCenter::jobsChanged, this, &ActivityView::refresh);
    refresh();
}

const std::vector<QWidget*>& ActivityView::inProgressRows() const { return inProgress_->rows(); }

const std::vector<QWidget*>& ActivityView::earlierRows() const { return earlier_->rows(); }

QWidget* ActivityView::rowOf(const Uuid& job) const {
    const auto found = rows_.find(job);
    return found == rows_.end() ? nullptr : found->second.data();
}

std::vector<QWidget*> ActivityView::toolbarItems() const { return {clear_}; }

void ActivityView::clearHistory() { jobs_.clearFinished(); }

void ActivityView::refresh() {
    std::map<Uuid, QPointer<QWidget>> kept;
    const auto rowsFor = [&](const JobList& list) {
        std::vector<QWidget*> rows;
        for (const auto& job : list) {
            QPointer<QWidget> row;
            if (const auto found = rows_.find(job->id()); found != rows_.end() && found->second) {
                row = found->second;
            } else {
                row = JobRowFactory::make(job);
                connect(job.get(), &Job::stateChanged, this, &ActivityView::refresh, Qt::UniqueConnection);
            }
            kept[job->id()] = row;
            rows.push_back(row.data());
        }
        return rows;
    };
    const JobList active = jobs_.activeJobs();
    const JobList finished = jobs_.finishedJobs();
    inProgress_->setRows(rowsFor(active));
    earlier_->setRows(rowsFor(finished));
    for (auto& [id, row] : rows_)
        if (!kept.contains(id)) delete row.data();
    rows_ = std::move(kept);

    inProgressHeading_->setVisible(!active.empty());
    earlierHeading_->setVisible(!finished.empty());
    clear_->setEnabled(!finished.empty());
    setCurrentIndex(jobs_.jobs().empty() ? 0 : 1);
}

}  // namespace tamarindle

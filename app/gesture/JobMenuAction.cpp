/*
 * Keeps a menu action's text in step with its job through the job's signals, and lets a factory
 * supply a richer row widget where a menu asks for one.
 */
#include "app/gesture/JobMenuAction.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

#include "app/jobs/Job.h"

namespace tamarindle {

JobMenuAction::JobMenuAction(std::shared_ptr<Job> job, RowFactory makeRow, QObject* parent)
    : QWidgetAction(parent), job_(std::move(job)), makeRow_(std::move(makeRow)) {
    const auto update = [this] { setText(textOf(*job_)); };
    update();
    connect(job_.get(), &Job::progressChanged, this, update);
    connect(job_.get(), &Job::stateChanged, this, update);
}

QString JobMenuAction::textOf(const Job& job) {
    // An ended job's progress is full whatever the outcome: its status says how it ended.
    if (!job.isActive()) return tr("%1 — %2").arg(job.title(), job.statusText());
    // The clamp keeps the text within 0 and 100: progress 0.456 reads 46, and 1.2 reads 100.
    const int percent = static_cast<int>(std::lround(std::clamp(job.progress(), 0.0, 1.0) * 100));
    return tr("%1 — %2 %").arg(job.title()).arg(percent);
}

QWidget* JobMenuAction::createWidget(QWidget* parent) {
    // Without a widget Qt shows the action as an ordinary text item, so the text is kept current
    // in either case.
    if (!makeRow_) return nullptr;
    QWidget* row = makeRow_(job_, parent);
    if (row) row->setFixedWidth(rowWidth);
    return row;
}

}  // namespace tamarindle

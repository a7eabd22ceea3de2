#pragma once

#include <functional>
#include <memory>

#include <QWidgetAction>

namespace tamarindle {

class Job;

// A job's live row in the tray menu: a widget of the row factory, 280 pixels
// wide, where the menu draws its own items; its text, which trays that draw
// the menu themselves show instead, follows the job: "<title> — <percent> %"
// while it is queued or running, then "<title> — <how it ended>".
class JobMenuAction : public QWidgetAction {
    Q_OBJECT

public:
    using RowFactory = std::function<QWidget*(const std::shared_ptr<Job>& job, QWidget* parent)>;
    static constexpr int rowWidth = 280;

    // Without a factory the row is its text.
    JobMenuAction(std::shared_ptr<Job> job, RowFactory makeRow, QObject* parent);

    static QString textOf(const Job& job);
    const std::shared_ptr<Job>& job() const { return job_; }

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    std::shared_ptr<Job> job_;
    RowFactory makeRow_;
};

}  // namespace tamarindle

#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QDialog>

#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/CopyState.h"
#include "app/mainwindow/QrResultsModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamarindle {

class Job;

// A read-QR-codes job's results window: a card per decoded text with its own
// Copy button, the files that failed, "No QR Codes Found", and Close and
// Copy All. Modeless; Escape closes, Return copies all. It follows the job,
// so a window opened while the job scans fills in. At most one per job:
// show() raises an open one. Main thread only.
class QrResultsDialog : public QDialog {
    Q_OBJECT

public:
    using Track = std::function<void(QWidget* window)>;

    static constexpr int contentWidth = 380;

    // Opens or raises the job's window; a new one is tracked for the task
    // bar through `track`. At the job's end, while none of the program's
    // windows has the focus, a new window comes without taking it and one
    // open already is left as it is.
    static QrResultsDialog* showFor(const std::shared_ptr<Job>& job, const Track& track,
                                    QRResultsWindow::Request request = QRResultsWindow::Request::asked);
    // The job's open window, if any.
    static QrResultsDialog* of(const Job& job);
    // Makes QRResultsWindow::show open these windows, tracked by the
    // program's window presence.
    static void install();

    explicit QrResultsDialog(std::shared_ptr<Job> job, QWidget* parent = nullptr);

    const QrResultsModel& model() const { return model_; }
    QPushButton* copyAllButton() const { return copyAll_; }
    // The Copy button of the result's card.
    QPushButton* copyButton(const Uuid& result) const;

    // Puts the text on the clipboard exactly and marks the result (none:
    // all) as copied.
    void copy(const QString& text, std::optional<Uuid> result);
    void copyAll();

private:
    void rebuild();
    void updateCopyLabels();

    std::shared_ptr<Job> job_;
    CopyState copyState_;
    QrResultsModel model_;
    QVBoxLayout* content_;
    std::map<Uuid, QPushButton*> copyButtons_;
    QPushButton* copyAll_;
};

}  // namespace tamarindle

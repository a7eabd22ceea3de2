#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tamarindle {

class PlayheadRow;
class RowsBox;

// The video snapshots tool's panel: the still frame at the playhead, the
// playhead with frame steps, "Add Current Frame", one removable row per
// chosen time, and "Save N Frames". Main thread only.
class SnapshotsPanel : public PanelFrame {
    Q_OBJECT

public:
    // What keeps "Save" disabled, the first that holds in this order.
    enum class SaveBlocker { loading, frameLoading, error, noFrames };
    struct Inputs {
        bool loading = true;
        bool frameLoading = false;
        bool hasError = false;
        std::size_t frames = 0;
    };
    static std::optional<SaveBlocker> saveBlocker(const Inputs& inputs);
    static QString saveTitle(std::size_t frames);

    explicit SnapshotsPanel(EditorModel& model, QWidget* parent = nullptr);

    PlayheadRow* playhead() const { return playhead_; }
    QLabel* still() const { return still_; }
    bool showsStill() const;
    QPushButton* addFrame() const { return add_; }
    // The rows' buttons, in the order of the times.
    const std::vector<QPushButton*>& rows() const { return rows_; }

private:
    void sync();
    void syncRows();
    void remove(double time);

    QPointer<EditorModel> model_;
    QStackedWidget* preview_;
    QWidget* loading_;
    QLabel* still_;
    PlayheadRow* playhead_;
    QPushButton* add_;
    RowsBox* rowsBox_;
    std::vector<QPushButton*> rows_;
    std::vector<double> shownTimes_;
};

}  // namespace tamarindle

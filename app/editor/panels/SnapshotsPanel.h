#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QSize>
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
// chosen time, and "Save N Frames". Adding a frame already chosen says so on
// the message line until the playhead or the times change. The still's black box is 288 × 140
// pixels, and grows with the height the window gives it. Main thread only.
class SnapshotsPanel : public PanelFrame {
    Q_OBJECT

public:
    // What keeps "Save" disabled, the first that holds in this order; a
    // failed still at the playhead is no error here (the times chosen are
    // what is saved).
    enum class SaveBlocker { loading, frameLoading, error, noFrames };
    struct Inputs {
        bool loading = true;
        bool frameLoading = false;
        bool hasError = false;
        std::size_t frames = 0;
    };
    static std::optional<SaveBlocker> saveBlocker(const Inputs& inputs);
    static QString saveTitle(std::size_t frames);
    // The still's box in an area of that size: as high as the area, in the
    // shape of 288 × 140 as far as the area's width allows, and never
    // smaller than 288 × 140.
    static QSize stillBox(QSize area);

    explicit SnapshotsPanel(EditorModel& model, QWidget* parent = nullptr);

    PlayheadRow* playhead() const { return playhead_; }
    QLabel* still() const { return still_; }
    bool showsStill() const;
    QPushButton* addFrame() const { return add_; }
    // The rows' buttons, in the order of the times.
    const std::vector<QPushButton*>& rows() const { return rows_; }

private:
    class StillArea;

    void sync();
    // Places the still's box in its area and fits the still into it.
    void placeStill();
    void showStill();
    void syncRows();
    void remove(double time);
    void addCurrentFrame();

    // Why the last "Add Current Frame" added nothing, with the playhead and
    // the times it was said for.
    struct Refusal {
        QString message;
        double position = 0;
        std::vector<double> times;
    };

    QPointer<EditorModel> model_;
    std::optional<Refusal> refusal_;
    StillArea* stillArea_;
    QStackedWidget* preview_;
    QWidget* loading_;
    QLabel* still_;
    // The image and the size the still shows it in: drawn again only when
    // either changes, not on every change of the panel.
    std::optional<std::pair<qint64, QSize>> drawn_;
    PlayheadRow* playhead_;
    QPushButton* add_;
    RowsBox* rowsBox_;
    std::vector<QPushButton*> rows_;
    std::vector<double> shownTimes_;
};

}  // namespace tamarindle

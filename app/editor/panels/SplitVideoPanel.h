#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tamarindle {

class PlayheadRow;
class RowsBox;
class SplitTimeline;

// The split video tool's panel: the thumbnail timeline with the still frame
// under the playhead, the playhead with frame steps, "Add Split Here", equal
// clips, one editable row per split time and "Create N Clips". It keeps no
// state of its own: the rows and the clip count live in the model. Each
// action on the rows is one undo step: a split added, removed or set
// evenly, and a row typed in until it is committed (Return, Escape or the
// focus moving on). Return without a split says so. Main thread only.
class SplitVideoPanel : public PanelFrame {
    Q_OBJECT

public:
    struct Inputs {
        bool loading = true;
        int rows = 0;
        std::optional<QString> validationMessage;
        std::optional<QString> error;
    };
    struct State {
        QString primaryTitle;
        bool primaryEnabled = false;
        // The red line: the rows' validation message, else the error.
        std::optional<QString> message;
    };
    static State stateOf(const Inputs& inputs);

    explicit SplitVideoPanel(EditorModel& model, QWidget* parent = nullptr);
    // Ends the undo step of a row being typed in.
    ~SplitVideoPanel() override;

    SplitTimeline* timeline() const { return timeline_; }
    PlayheadRow* playhead() const { return playhead_; }
    QPushButton* addSplit() const { return addSplit_; }
    QSpinBox* equalClips() const { return equalClips_; }
    QPushButton* setSplits() const { return setSplits_; }
    // One per split row, in order.
    struct Row {
        QWidget* box;
        QLineEdit* field;
        QPushButton* preview;
        QPushButton* remove;
    };
    const std::vector<Row>& rows() const { return rows_; }

private:
    void sync();
    void syncRows();
    void editRow(int index, const QString& text);
    // Closes the undo step of the typing into a row, before anything else
    // changes the rows.
    void finishTyping();
    void removeRow(int index);
    void previewRow(int index);
    // A change of the rows by the user, after which an earlier failure no
    // longer stands.
    void writeRows(QStringList rows);

    QPointer<EditorModel> model_;
    SplitTimeline* timeline_;
    PlayheadRow* playhead_;
    QPushButton* addSplit_;
    QWidget* equalRow_;
    QSpinBox* equalClips_;
    QPushButton* setSplits_;
    RowsBox* rowsBox_;
    std::vector<Row> rows_;
    // A row is being typed in: its keystrokes make one undo step.
    bool typing_ = false;
};

}  // namespace tamarindle

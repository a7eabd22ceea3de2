#pragma once

#include <QPointer>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelFrame.h"

class QScrollArea;

namespace tamarindle {

class OrderRows;

// The join tool's panel: what the join does, the clips in playback order
// (moved one place at a time, each move an undo step) and "Join Videos". Up
// to six clips the rows stand alone; from seven they scroll in a list six
// rows high. Main thread only.
class JoinVideosPanel : public PanelFrame {
    Q_OBJECT

public:
    static constexpr int scrollFrom = 7;
    // Six rows and their five gaps.
    static constexpr int listHeight = 282;

    explicit JoinVideosPanel(EditorModel& model, QWidget* parent = nullptr);

    OrderRows* rows() const { return rows_; }
    // None while the rows stand alone.
    QScrollArea* scrollArea() const;

    // Off while loading, with an error, or below two clips.
    static bool joinEnabled(bool loading, bool hasError, std::size_t clips);

private:
    void placeRows();
    void sync();

    QPointer<EditorModel> model_;
    QScrollArea* scroll_;
    OrderRows* rows_;
    QWidget* loading_;
};

}  // namespace tamarindle

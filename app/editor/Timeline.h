#pragma once

#include <QPointer>
#include <QWidget>

#include "app/editor/AudioTrimStripGeometry.h"

class QDoubleSpinBox;

namespace tamarindle {

class EditorModel;

// The compact audio trim control of the standard panel: a 56-pixel strip with
// the waveform, the selection between two slim handles and the playhead, and
// under it the start and end as number fields. Unlike the video trim
// timeline it clamps and writes the bounds itself, each change one undo
// step; a press beside the handles moves the playhead. While automatic
// trimming is off, every change of a bound, whoever makes it, becomes the
// manual range. Main thread only.
class Timeline : public QWidget {
    Q_OBJECT

public:
    explicit Timeline(EditorModel& model, QWidget* parent = nullptr);

    EditorModel& model() const { return *model_; }
    AudioTrimStripGeometry geometry() const;
    QWidget* strip() const;
    QWidget* startHandle() const;
    QWidget* endHandle() const;
    QDoubleSpinBox* startField() const { return startField_; }
    QDoubleSpinBox* endField() const { return endField_; }

private:
    class Strip;
    class Handle;

    void optionsChanged();
    void refresh();
    // One undoable write of a bound, then the start edge is shown.
    void writeBound(bool start, double seconds);
    void writeField(bool start, double seconds);

    QPointer<EditorModel> model_;
    Strip* strip_;
    Handle* startHandle_;
    Handle* endHandle_;
    QDoubleSpinBox* startField_;
    QDoubleSpinBox* endField_;
    // The bounds last seen, so the manual range follows only real changes.
    double lastStart_;
    double lastEnd_;
};

}  // namespace tamarindle

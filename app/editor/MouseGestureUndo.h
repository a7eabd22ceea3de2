#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tamarindle {

class EditorModel;

// Makes each mouse gesture in one editor window one undo step: from a press
// anywhere in the window to the release of the last button (wherever it
// lands, a pop-up list included), every options write joins the model's
// open gesture. A drag of a trim handle, of the crop rectangle or of a
// slider so undoes at once, and a click's own writes, which run on the
// release, stay steps of their own. Main thread only.
class MouseGestureUndo : public QObject {
public:
    MouseGestureUndo(QWidget& window, EditorModel& model);
    // Ends a gesture still open.
    ~MouseGestureUndo() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void end();

    QPointer<QWidget> window_;
    QPointer<EditorModel> model_;
    bool open_ = false;
};

}  // namespace tamarindle

#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/gesture/WheelPanelPort.h"
#include "core/DragSelection.h"
#include "core/FileUrl.h"

namespace tamarindle {

class Clock;
class WheelModel;
class WheelView;

// The petal wheel's window and drag target: it hit-tests the petals, lights
// the one under the dragged files (with a sound when wanted) and takes a drop
// on a petal after checking it once more (WheelDrop). A drop is always
// answered Copy, whatever the source proposes (an X11 source proposes Move
// under Shift, and a source told Move deletes the originals); a source that
// does not offer Copy is refused. The files are read from the raw
// "text/uri-list" bytes, so names that are not UTF-8 survive. Main thread
// only.
class WheelDropView : public QWidget {
    Q_OBJECT

public:
    WheelDropView(WheelModel& model, Clock& clock, QWidget* parent = nullptr);

    WheelModel& model() const { return model_; }
    WheelView& wheelView() const { return *view_; }

    // The files as stamped when the wheel was last shown.
    void setSelection(DragSelection selection) { selection_ = std::move(selection); }
    const std::optional<DragSelection>& selection() const { return selection_; }

    void setOnDrop(WheelPanelPort::DropHandler handler) { onDrop_ = std::move(handler); }
    void setAllowDrop(std::function<bool()> allow) { allowDrop_ = std::move(allow); }
    // Played on entering a petal, when set.
    void setPetalSound(std::function<void()> sound) { petalSound_ = std::move(sound); }

    // The local files of the drag that last entered the window, none since
    // forgetEnteredFiles.
    const std::optional<std::vector<FileUrl>>& enteredFiles() const { return enteredFiles_; }
    void forgetEnteredFiles() { enteredFiles_.reset(); }

    // The petal under a point of the window, or none.
    std::optional<int> petalIndex(QPointF point) const;

    // The announcement for assistive technologies, sent as a change of the
    // window's accessible description (Qt 6.4 has no announcements).
    void announce(const QString& text);
    const QString& announcement() const { return announcement_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool updateHover(QPointF point);
    bool allowed() const { return allowDrop_ && allowDrop_(); }
    void orderOut() { hide(); }

    WheelModel& model_;
    WheelView* view_;
    std::optional<DragSelection> selection_;
    WheelPanelPort::DropHandler onDrop_;
    std::function<bool()> allowDrop_;
    std::function<void()> petalSound_;
    std::optional<std::vector<FileUrl>> enteredFiles_;
    QString announcement_;
};

}  // namespace tamarindle

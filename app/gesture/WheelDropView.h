#pragma once

#include <functional>
#include <optional>
#include <utility>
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
// does not offer Copy (a GTK program under Shift) is refused, and the wheel
// says so on its face instead of lighting a petal. The files are read from
// the raw "text/uri-list" bytes, so names that are not UTF-8 survive. Main
// thread only.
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
    // The model's notice while the drag's source offers no Copy; asked once
    // per presentation of the wheel.
    void setMoveOnlyNotice(std::function<QString()> notice) { moveOnlyNotice_ = std::move(notice); }
    // Played on entering a petal, when set.
    void setPetalSound(std::function<void()> sound) { petalSound_ = std::move(sound); }

    // The local files of the drag that last entered the window, none since
    // forgetEnteredFiles.
    const std::optional<std::vector<FileUrl>>& enteredFiles() const { return enteredFiles_; }
    void forgetEnteredFiles() { enteredFiles_.reset(); }

    // Whether a drag is over the window: entered, and neither left nor
    // dropped yet.
    bool holdsDrag() const { return holdsDrag_; }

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
    void hideEvent(QHideEvent* event) override;

private:
    // Follows a drag over the window: the notice when its source offers no
    // Copy, else the petal under it; whether a drop there would be taken.
    bool updateHover(const QDropEvent& event);
    void showMoveOnly(bool moveOnly);
    bool allowed() const { return allowDrop_ && allowDrop_(); }
    void orderOut() { hide(); }

    WheelModel& model_;
    WheelView* view_;
    std::optional<DragSelection> selection_;
    WheelPanelPort::DropHandler onDrop_;
    std::function<bool()> allowDrop_;
    std::function<QString()> moveOnlyNotice_;
    // The notice as asked for the presentation it was asked in.
    std::optional<std::pair<int, QString>> moveOnlyText_;
    std::function<void()> petalSound_;
    std::optional<std::vector<FileUrl>> enteredFiles_;
    bool holdsDrag_ = false;
    QString announcement_;
};

}  // namespace tamarindle

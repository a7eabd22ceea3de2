#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointF>
#include <QString>

#include "app/jobs/WheelAction.h"
#include "core/DragSelection.h"
#include "core/FileUrl.h"

namespace tamarindle {

// What the drag monitor uses of the petal wheel's panel (WheelPanel), and
// nothing else of it. Main thread only.
class WheelPanelPort {
public:
    using DropHandler = std::function<void(const std::vector<FileUrl>&, WheelAction)>;

    virtual ~WheelPanelPort() = default;

    // Set once, before any show: where a drop on a petal goes, and whether a
    // drop is still allowed.
    virtual void setHooks(DropHandler onDrop, std::function<bool()> allowDrop) = 0;
    // Set once, before any show: the text the wheel shows on its face when
    // the drag's source offers no Copy. Asked when first needed after each
    // show.
    virtual void setMoveOnlyNotice(std::function<QString()> notice) = 0;

    // Opens or refreshes the wheel at a point in screen coordinates.
    virtual void show(const DragSelection& selection, std::vector<WheelAction> actions, bool tools,
                      QPointF point) = 0;
    // Closes the wheel; harmless when it is not shown.
    virtual void hide(bool animated) = 0;
    virtual bool isWindowVisible() const = 0;
    virtual bool isPresented() const = 0;
    // Whether another program's drag is over the wheel: entered, and
    // neither left nor dropped yet.
    virtual bool holdsDrag() const = 0;

    // For a drag whose files only its drop target may read: maps the window
    // unpresented (nothing drawn) under the point, so the drag enters it,
    // and forgets the files it took from an earlier drag.
    virtual void openForFiles(QPointF point) = 0;
    // The local files of the drag that last entered the window since
    // openForFiles; none while no drag has entered.
    virtual std::optional<std::vector<FileUrl>> enteredFiles() const = 0;
};

}  // namespace tamarindle

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace tamarindle {

// Holds a layout still while its widgets change, and has it laid out once
// afterwards, when the events of the moment are done. Showing a widget lays
// out every layout above it at once; in a list of many rows, a change to
// one row would otherwise lay out the whole list, once per widget shown.
class LayoutPause {
public:
    explicit LayoutPause(QLayout& layout) : layout_(layout), wasEnabled_(layout.isEnabled()) {
        layout_.setEnabled(false);
    }
    ~LayoutPause() {
        if (!wasEnabled_) return;
        layout_.setEnabled(true);
        layout_.invalidate();
        // A request made while the layout held still went unanswered, and
        // invalidating asks again only when the layout was laid out since.
        if (QWidget* owner = layout_.parentWidget())
            QCoreApplication::postEvent(owner, new QEvent(QEvent::LayoutRequest));
    }
    LayoutPause(const LayoutPause&) = delete;
    LayoutPause& operator=(const LayoutPause&) = delete;

private:
    QLayout& layout_;
    const bool wasEnabled_;
};

}  // namespace tamarindle

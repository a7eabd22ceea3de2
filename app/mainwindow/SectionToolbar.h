#pragma once

#include <vector>

class QWidget;

namespace tamarindle {

// A section of the main window that has items of its own in the window's
// toolbar (a search field, a button): the window shows them only while the
// section is shown, and tells the section each time it is shown anew.
class SectionToolbar {
public:
    virtual ~SectionToolbar() = default;

    // The items, in order; the window's toolbar takes them once.
    virtual std::vector<QWidget*> toolbarItems() const = 0;
    // The section was chosen while another one was shown.
    virtual void sectionShown() {}
};

}  // namespace tamarindle

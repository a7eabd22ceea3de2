/*
 * Hands view requests to two factories held in function-local statics, each replaced by its
 * setter; while one is empty, makeSection returns a placeholder widget and makeTour returns null.
 */
#include "app/mainwindow/SectionViews.h"

#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/MainSection.h"

namespace tamarindle {

namespace {

// Constructed on the first call, so a setter that runs during another file's static initialisation
// still finds it ready.
SectionViews::SectionFactory& sectionFactory() {
    static SectionViews::SectionFactory factory;
    return factory;
}

SectionViews::TourFactory& tourFactory() {
    static SectionViews::TourFactory factory;
    return factory;
}

}  // namespace

QWidget* SectionViews::makeSection(MainSection section, MainWindowModel& model) {
    if (auto& factory = sectionFactory()) return factory(section, model);
    return new EmptyStateWidget(symbolName(section), title(section), QString());
}

QDialog* SectionViews::makeTour(MainWindowModel& model, QWidget* window) {
    auto& factory = tourFactory();
    return factory ? factory(model, window) : nullptr;
}

void SectionViews::setSectionFactory(SectionFactory factory) { sectionFactory() = std::move(factory); }

void SectionViews::setTourFactory(TourFactory factory) { tourFactory() = std::move(factory); }

}  // namespace tamarindle

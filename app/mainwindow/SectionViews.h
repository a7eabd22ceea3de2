#pragma once

#include <functional>

#include "app/jobs/MainWindowPort.h"

class QDialog;
class QWidget;

namespace tamarindle {

class MainWindowModel;

// Where the main window gets the views it does not draw itself: the Tools,
// Activity and Formats sections and the welcome tour, which their own code
// installs at start-up. Until a section's view is installed the section
// shows its symbol and title only; until the tour is installed a request for
// it opens nothing. Main thread only.
class SectionViews {
public:
    // Makes the view of a section other than Home.
    using SectionFactory = std::function<QWidget*(MainSection section, MainWindowModel& model)>;
    // Makes the tour sheet over the window; the tour sets the model's
    // showOnboarding to false when it ends.
    using TourFactory = std::function<QDialog*(MainWindowModel& model, QWidget* window)>;

    static QWidget* makeSection(MainSection section, MainWindowModel& model);
    // None while no tour is installed.
    static QDialog* makeTour(MainWindowModel& model, QWidget* window);

    static void setSectionFactory(SectionFactory factory);
    static void setTourFactory(TourFactory factory);
};

}  // namespace tamarindle

#pragma once

#include <array>
#include <functional>

#include <QDialog>

#include "app/mainwindow/OnboardingPages.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tamarindle {

class GestureDemo;
class PageSlider;
class Preferences;
class ReduceMotion;

// The welcome tour, a sheet over the main window: a welcome page, the petal
// wheel with its little film, and the tray with two switches (open at login,
// notifications), with page dots, Back and the primary button below. Return
// presses the primary button on every page; "Get Started" on the last page
// records that the tour was completed. Escape or closing the window ends it
// without recording anything.
class OnboardingView : public QDialog {
    Q_OBJECT

public:
    OnboardingView(Preferences& preferences, ReduceMotion& reduceMotion, QWidget* parent = nullptr);

    int page() const { return pages_.page(); }
    QPushButton& primaryButton() const { return *primary_; }
    QPushButton& backButton() const { return *back_; }
    QCheckBox& openAtLoginSwitch() const { return *openAtLogin_; }
    QCheckBox& notifySwitch() const { return *notify_; }
    GestureDemo& demo() const { return *demo_; }
    // The page widget of an index.
    QWidget& pageWidget(int index) const;

    static constexpr QSize sheetSize{560, 440};

    void goBack();
    // The primary button: the next page, or finish on the last one.
    void advance();
    // Records that the tour was completed and closes it.
    void finish();

private:
    QWidget* makeWelcomePage();
    QWidget* makeWheelPage();
    QWidget* makeTrayPage();
    void showPage(bool forward);
    void showWheelSteps();
    void showSwitches();

    Preferences& preferences_;
    ReduceMotion& reduceMotion_;
    OnboardingPages pages_;
    PageSlider* slider_;
    QWidget* dots_;
    QPushButton* back_;
    QPushButton* primary_;
    GestureDemo* demo_ = nullptr;
    std::array<QLabel*, 3> steps_{};
    QCheckBox* openAtLogin_ = nullptr;
    QCheckBox* notify_ = nullptr;
};

}  // namespace tamarindle

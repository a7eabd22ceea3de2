/*
 * Lays out the general preferences as checkboxes, with buttons for the welcome tour and for a full
 * reset. Clicks go straight to the preferences object, which holds the state; the checkboxes only
 * mirror it. Its change signals lead to showPreferences, which reads the values back, so a change
 * made here and one made elsewhere take the same path to the screen. The tour depends on the main
 * window's shared port, which may be absent.
 */
#include "app/shell/GeneralSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "app/shell/Brand.h"
#include "app/shell/MessageBoxWidth.h"
#include "app/shell/SettingsForm.h"

namespace tamarindle {

namespace {

QCheckBox* makeToggle(const QString& text, const char* name) {
    auto* toggle = new QCheckBox(text);
    toggle->setObjectName(QLatin1String(name));
    return toggle;
}

// setChecked emits toggled when the state changes; the blocker keeps a refresh from looking like a
// user's change to anything listening. The box still repaints.
void showChecked(QCheckBox& toggle, bool checked) {
    const QSignalBlocker blocker(toggle);
    toggle.setChecked(checked);
}

}  // namespace

GeneralSettings::GeneralSettings(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setFixedWidth(520);
    SettingsForm form(*this);

    const auto startUp = form.addSection(
        {}, tr("%1 always lives in the system tray. The task bar icon also appears while a window is open.")
                .arg(Brand::appName()));
    openAtLogin_ = makeToggle(tr("Open at login"), "openAtLogin");
    startUp.rows->addRow(openAtLogin_);

    const auto finished = form.addSection(tr("When Work Finishes"));
    notifyWhenDone_ = makeToggle(tr("Notify me when work finishes in the background"), "notifyWhenDone");
    revealWhenDone_ = makeToggle(tr("Show results in Files"), "revealWhenDone");
    finished.rows->addRow(notifyWhenDone_);
    finished.rows->addRow(revealWhenDone_);

    const auto actions = form.addSection();
    showWelcomeTour_ = new QPushButton(tr("Show Welcome Tour"));
    showWelcomeTour_->setObjectName(QStringLiteral("showWelcomeTour"));
    auto* reset = new QPushButton(tr("Reset All Settings\u2026"));
    reset->setObjectName(QStringLiteral("resetAllSettings"));
    SettingsForm::addRow(actions, {showWelcomeTour_, nullptr, reset});

    // The login item's status is read again after the change, so the toggle
    // shows what the system reports, not the position clicked.
    connect(openAtLogin_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setLaunchAtLogin(on); });
    // Bound to clicked rather than toggled, because clicked is not emitted by setChecked and a
    // refresh therefore cannot write to the preferences.
    connect(notifyWhenDone_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setNotifyWhenDone(on); });
    connect(revealWhenDone_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setRevealWhenDone(on); });
    connect(showWelcomeTour_, &QPushButton::clicked, this, &GeneralSettings::showWelcomeTour);
    connect(reset, &QPushButton::clicked, this, &GeneralSettings::confirmReset);

    // One slot serves all three signals by reading all three values again, so it does not matter
    // which preference changed. The direct call after the loop shows the initial state, for which
    // no signal is sent.
    for (const auto changed : {&Preferences::launchAtLoginChanged, &Preferences::notifyWhenDoneChanged,
                               &Preferences::revealWhenDoneChanged})
        connect(&preferences_, changed, this, &GeneralSettings::showPreferences);
    showPreferences();
}

void GeneralSettings::showPreferences() {
    showChecked(*openAtLogin_, preferences_.launchAtLogin());
    showChecked(*notifyWhenDone_, preferences_.notifyWhenDone());
    showChecked(*revealWhenDone_, preferences_.revealWhenDone());
}

// The port is looked up at each showing, so a pane first shown too early gets its button enabled
// the next time it is shown.
void GeneralSettings::showEvent(QShowEvent* event) {
    // The main window registers itself at start-up; until then there is no
    // tour to show.
    showWelcomeTour_->setEnabled(MainWindowPort::shared() != nullptr);
    QWidget::showEvent(event);
}

// Checks the port itself, since callers other than the button can reach this method; without a
// main window it does nothing. Home is brought up first, so the tour has its window to lie over.
void GeneralSettings::showWelcomeTour() {
    MainWindowPort* mainWindow = MainWindowPort::shared();
    if (!mainWindow) return;
    mainWindow->show(MainSection::home);
    mainWindow->setShowOnboarding(true);
}

// Returns before the user has answered: open() does not wait, and the reset runs later from the
// button's handler. The box therefore lives on the heap, and WA_DeleteOnClose frees it once it
// closes.
void GeneralSettings::confirmReset() {
    auto* box = new QMessageBox(QMessageBox::Warning, Brand::appName(), tr("Reset all settings?"),
                                QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("resetConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(tr("Gesture shortcuts, output location and format defaults return to how they were at "
                               "install. Activity history is kept."));
    QPushButton* reset = box->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    // Pressing Enter picks Cancel, so a reset takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    widenMessageBox(*box);
    // Tied to this one button, so Cancel or closing the box leaves the preferences alone.
    connect(reset, &QPushButton::clicked, this, [this] { preferences_.resetAll(); });
    box->open();
}

}  // namespace tamarindle

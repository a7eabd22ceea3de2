/*
 * Presents the switches and key choices for the wheel that appears while files are dragged.
 * Controls write to the preferences, and a change signal from there leads to showPreferences, the
 * one place that sets values, the warning, the enabled state of the sections and the footer. An
 * optional reason, set from outside, overrides the stored preferences by disabling the whole pane
 * and taking the footer's place.
 */
#include "app/shell/GestureSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

#include "app/jobs/Preferences.h"
#include "core/GeneralPreferences.h"

namespace tamarindle {

namespace {

QString defaultFooter() {
    return GestureSettings::tr("Start dragging files in Files or any app, then hold the shortcut. Release the keys "
                               "or press Escape to cancel.");
}

}  // namespace

QString GestureSettings::shortcutLabel(int mask) {
    // The key names are the very words of the keys, so the keys read once.
    return Preferences::shortcutSymbols(mask);
}

// Built once from the allowed masks, whose order becomes the menu order. Both pickers share this
// list, so the user can give them the same keys; the warning row exists for that case.
const PickerOptions<int>& GestureSettings::shortcutOptions() {
    static const PickerOptions<int> options = [] {
        PickerOptions<int> made;
        for (const auto mask : DragModifiers::allowedMasks())
            made.push_back({shortcutLabel(static_cast<int>(mask)), static_cast<int>(mask)});
        return made;
    }();
    return options;
}

GestureSettings::GestureSettings(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setFixedWidth(520);
    SettingsForm form(*this);

    const auto gesture = form.addSection({}, defaultFooter());
    // The section boxes and the footer label are kept as members because showPreferences enables,
    // disables and rewords them later.
    gestureSection_ = gesture.box;
    footer_ = gesture.footer;
    footer_->setObjectName(QStringLiteral("gestureFooter"));
    gestureEnabled_ = new QCheckBox(tr("Show the petal wheel while dragging files"));
    gestureEnabled_->setObjectName(QStringLiteral("gestureEnabled"));
    gesture.rows->addRow(gestureEnabled_);

    const auto shortcuts = form.addSection(tr("Shortcuts"));
    shortcutsSection_ = shortcuts.box;
    // The mask itself is the picker's value, so what is chosen goes to the preferences without
    // translation from a menu position.
    conversions_ = makePopUpPicker<int>(shortcutOptions(), [this](int mask) { preferences_.setConversionModifier(mask); });
    conversions_->setObjectName(QStringLiteral("conversionModifier"));
    tools_ = makePopUpPicker<int>(shortcutOptions(), [this](int mask) { preferences_.setToolsModifier(mask); });
    tools_->setObjectName(QStringLiteral("toolsModifier"));
    shortcuts.rows->addRow(tr("Conversions"), conversions_);
    shortcuts.rows->addRow(tr("Tools"), tools_);
    sameKeysWarning_ = makeWarning(tr("Both use the same keys, so the tools wheel wins."));
    sameKeysWarning_->setObjectName(QStringLiteral("sameKeysWarning"));
    shortcuts.rows->addRow(sameKeysWarning_);

    const auto feedback = form.addSection(tr("Feedback"));
    feedbackSection_ = feedback.box;
    wheelSound_ = new QCheckBox(tr("Play a sound when moving between petals"));
    wheelSound_->setObjectName(QStringLiteral("wheelSound"));
    feedback.rows->addRow(wheelSound_);

    connect(gestureEnabled_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setGestureEnabled(on); });
    connect(wheelSound_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setWheelSound(on); });
    // Any of these changes can affect more than its own control: a new modifier may show or hide
    // the warning, and the gesture switch enables or disables two sections. Hence the shared slot
    // that refreshes everything.
    for (const auto changed : {&Preferences::gestureEnabledChanged, &Preferences::conversionModifierChanged,
                               &Preferences::toolsModifierChanged, &Preferences::wheelSoundChanged})
        connect(&preferences_, changed, this, &GestureSettings::showPreferences);
    showPreferences();
}

// Derives the whole pane from the preferences and unavailableReason_ and keeps no state between
// calls, so it may run at any time once the constructor has made the widgets.
void GestureSettings::showPreferences() {
    {
        const QSignalBlocker blocker(gestureEnabled_);
        gestureEnabled_->setChecked(preferences_.gestureEnabled());
    }
    {
        const QSignalBlocker blocker(wheelSound_);
        wheelSound_->setChecked(preferences_.wheelSound());
    }
    showOption(*conversions_, shortcutOptions(), preferences_.conversionModifier());
    showOption(*tools_, shortcutOptions(), preferences_.toolsModifier());
    sameKeysWarning_->setVisible(preferences_.toolsModifier() == preferences_.conversionModifier());

    // Tests whether a reason is present, not its text: even an empty string counts as unavailable.
    const bool available = !unavailableReason_;
    gestureSection_->setEnabled(available);
    // With the gesture available but switched off, this section and the feedback one are disabled
    // while the first stays enabled, so its checkbox can switch the gesture on again.
    shortcutsSection_->setEnabled(available && preferences_.gestureEnabled());
    feedbackSection_->setEnabled(available && preferences_.gestureEnabled());
    footer_->setText(unavailableReason_.value_or(defaultFooter()));
}

// Passing std::nullopt makes the pane available again and brings the default footer back. The
// preferences are not changed, so the user's earlier choices reappear as they were.
void GestureSettings::setUnavailableReason(std::optional<QString> reason) {
    unavailableReason_ = std::move(reason);
    showPreferences();
}

}  // namespace tamarindle

/*
 * A settings page that shows the updater's state and sends clicks back to it. The widgets are only
 * a view: a click calls the Updater, and its change signals lead to showUpdater, which reads
 * everything again and rewrites the widgets by the rules in state(). While the page is visible, a
 * timer repeats this every minute, because the wording of the last check's age goes stale without
 * any signal.
 */
#include "app/shell/UpdateSettings.h"

#include <chrono>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/Brand.h"
#include "app/shell/FormatRelative.h"
#include "app/shell/SettingsForm.h"
#include "app/shell/Updater.h"

namespace tamarindle {

namespace {

// Goes through milliseconds since the epoch in UTC, so the two dates can be in different time
// zones and still compare correctly.
std::chrono::system_clock::time_point timePoint(const QDateTime& date) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// setChecked emits toggled when the value changes; the blocker keeps that quiet while the
// updater's value is being shown, and restores the toggle's earlier signal state on return.
void showChecked(QCheckBox& toggle, bool checked) {
    const QSignalBlocker blocker(toggle);
    toggle.setChecked(checked);
}

}  // namespace

UpdateSettings::State UpdateSettings::state(bool isConfigured, bool automaticallyChecks, bool canCheck,
                                            const std::optional<QDateTime>& lastCheck, const QDateTime& now) {
    State state;
    state.checksEnabled = isConfigured;
    // Automatic downloads depend on automatic checks: a configured build with the checks off
    // leaves the first box enabled, the second disabled and the footer hidden.
    state.downloadsEnabled = isConfigured && automaticallyChecks;
    state.footerShown = !isConfigured;
    // With no check so far the text stays unset, which showUpdater takes as the sign to hide the
    // caption.
    if (lastCheck)
        state.lastChecked = tr("Last checked %1").arg(formatRelative(timePoint(*lastCheck), timePoint(now)));
    state.checkNowEnabled = isConfigured && canCheck;
    return state;
}

UpdateSettings::UpdateSettings(Updater& updater, QWidget* parent)
    : QWidget(parent), updater_(updater), minuteTimer_(new QTimer(this)) {
    setFixedWidth(520);
    SettingsForm form(*this);

    const auto choices = form.addSection({}, tr("Updates aren\u2019t configured in this build."));
    footer_ = choices.footer;
    automaticallyChecks_ = new QCheckBox(tr("Check for updates automatically"));
    automaticallyChecks_->setObjectName(QStringLiteral("automaticallyChecks"));
    automaticallyDownloads_ = new QCheckBox(tr("Download and install updates automatically"));
    automaticallyDownloads_->setObjectName(QStringLiteral("automaticallyDownloads"));
    choices.rows->addRow(automaticallyChecks_);
    choices.rows->addRow(automaticallyDownloads_);

    const auto version = form.addSection();
    auto* about = new QWidget;
    auto* lines = new QVBoxLayout(about);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* nameAndVersion = new QLabel(tr("%1 %2").arg(Brand::appName(), Brand::versionString()));
    nameAndVersion->setTextFormat(Qt::PlainText);
    nameAndVersion->setObjectName(QStringLiteral("nameAndVersion"));
    lastChecked_ = makeCaption({});
    lastChecked_->setObjectName(QStringLiteral("lastChecked"));
    lastChecked_->setWordWrap(false);
    lines->addWidget(nameAndVersion);
    lines->addWidget(lastChecked_);
    checkNow_ = new QPushButton(tr("Check Now"));
    checkNow_->setObjectName(QStringLiteral("checkNow"));
    SettingsForm::addRow(version, {about, nullptr, checkNow_});

    // clicked comes from the user's action and not from setChecked, so refreshing the boxes cannot
    // write their values back to the updater.
    connect(automaticallyChecks_, &QCheckBox::clicked, this, [this](bool on) { updater_.setAutomaticallyChecks(on); });
    connect(automaticallyDownloads_, &QCheckBox::clicked, this,
            [this](bool on) { updater_.setAutomaticallyDownloads(on); });
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
    // The braced list needs one common type, so these signals must share a signature; one with
    // other parameters needs a connect of its own.
    for (const auto changed : {&Updater::canCheckChanged, &Updater::lastCheckChanged,
                               &Updater::automaticallyChecksChanged, &Updater::automaticallyDownloadsChanged})
        connect(&updater_, changed, this, &UpdateSettings::showUpdater);
    minuteTimer_->setInterval(std::chrono::minutes(1));
    connect(minuteTimer_, &QTimer::timeout, this, &UpdateSettings::showUpdater);
    // Fills the widgets before the page is first shown; the timer is left for showEvent to start.
    showUpdater();
}

void UpdateSettings::showUpdater() {
    const State shown = state(updater_.isConfigured(), updater_.automaticallyChecks(), updater_.canCheck(),
                              updater_.lastCheck(), QDateTime::currentDateTimeUtc());
    showChecked(*automaticallyChecks_, updater_.automaticallyChecks());
    showChecked(*automaticallyDownloads_, updater_.automaticallyDownloads());
    automaticallyChecks_->setEnabled(shown.checksEnabled);
    automaticallyDownloads_->setEnabled(shown.downloadsEnabled);
    footer_->setVisible(shown.footerShown);
    lastChecked_->setVisible(shown.lastChecked.has_value());
    lastChecked_->setText(shown.lastChecked.value_or(QString()));
    checkNow_->setEnabled(shown.checkNowEnabled);
}

void UpdateSettings::showEvent(QShowEvent* event) {
    // The timer stands still while the page is hidden, so the age is brought up to date before the
    // first tick, which is a minute away.
    showUpdater();
    minuteTimer_->start();
    QWidget::showEvent(event);
}

void UpdateSettings::hideEvent(QHideEvent* event) {
    // Only the ticks stop here; the updater's signals still refresh a hidden page.
    minuteTimer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace tamarindle

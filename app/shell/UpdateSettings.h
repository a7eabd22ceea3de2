#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace tamarindle {

class Updater;

// The Updates pane of the settings: the two automatic-update choices, the
// program's name and version with the time of the last check, and a check
// now. Everything it shows is the updater's; a build without updates says so
// and offers nothing to change.
class UpdateSettings : public QWidget {
    Q_OBJECT

public:
    // What the pane shows for the updater's state.
    struct State {
        bool checksEnabled = false;
        bool downloadsEnabled = false;
        // "Updates aren't configured in this build."
        bool footerShown = false;
        // "Last checked …", none before the first check.
        std::optional<QString> lastChecked;
        bool checkNowEnabled = false;

        friend bool operator==(const State&, const State&) = default;
    };
    static State state(bool isConfigured, bool automaticallyChecks, bool canCheck,
                       const std::optional<QDateTime>& lastCheck, const QDateTime& now);

    explicit UpdateSettings(Updater& updater, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showUpdater();

    Updater& updater_;
    QCheckBox* automaticallyChecks_;
    QCheckBox* automaticallyDownloads_;
    QLabel* footer_;
    QLabel* lastChecked_;
    QPushButton* checkNow_;
    // Keeps the relative time true while the pane is shown.
    QTimer* minuteTimer_;
};

}  // namespace tamarindle

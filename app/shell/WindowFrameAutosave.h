#pragma once

#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tamarindle {

class KeyValueStore;

// Keeps a window's frame in the settings store under "window.<name>", so the
// window comes back where the user left it: saved each time the window is
// hidden or closed and when the program quits while it is shown.
class WindowFrameAutosave : public QObject {
    Q_OBJECT

public:
    WindowFrameAutosave(QWidget& window, KeyValueStore& store, const QString& name);

    const std::string& key() const { return key_; }
    // Puts the window back as it was saved, when it was; whether it was.
    // Where the platform lets no program place windows (Wayland) only the
    // size comes back.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    KeyValueStore& store_;
    std::string key_;
};

}  // namespace tamarindle

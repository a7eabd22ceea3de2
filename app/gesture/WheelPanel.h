#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/gesture/Clock.h"
#include "app/gesture/WheelModel.h"
#include "app/gesture/WheelPanelPort.h"

namespace tamarindle {

class Preferences;
class WheelDropView;

// The petal wheel's owner: a round, floating window that never takes the
// focus, opened centred on the pointer (pushed inside the screen near an
// edge) and closed with or without its animation. Translucent while a
// compositor runs; otherwise cut to a circle and drawn opaque. Other
// programs' drags find it on its petals only (or, while it takes a drag's
// files unseen, anywhere). Main thread only.
class WheelPanel : public QObject, public WheelPanelPort {
    Q_OBJECT

public:
    // What the wheel asks of the desktop; the standard one reads the
    // desktop's settings and plays the program's own sound.
    struct Desktop {
        std::function<bool()> reduceMotion;
        std::function<bool()> increasedContrast;
        std::function<bool()> composited;
        std::function<void()> playPetalSound;

        static Desktop standard();
    };

    explicit WheelPanel(Preferences& preferences, Clock& clock = Clock::system(),
                        Desktop desktop = Desktop::standard(), QObject* parent = nullptr);
    ~WheelPanel() override;

    WheelModel& model() { return model_; }
    // The window, made on first use.
    WheelDropView& dropView();

    void setHooks(DropHandler onDrop, std::function<bool()> allowDrop) override;
    void setMoveOnlyNotice(std::function<QString()> notice) override;
    void show(const DragSelection& selection, std::vector<WheelAction> actions, bool tools, QPointF point) override;
    void hide(bool animated) override;
    bool isWindowVisible() const override;
    bool isPresented() const override { return model_.isPresented(); }
    bool holdsDrag() const override;
    void openForFiles(QPointF point) override;
    std::optional<std::vector<FileUrl>> enteredFiles() const override;

private:
    void placeWindow(QPointF point);

    Preferences& preferences_;
    Clock& clock_;
    Desktop desktop_;
    DropHandler onDrop_;
    std::function<bool()> allowDrop_;
    std::function<QString()> moveOnlyNotice_;
    WheelModel model_;
    std::unique_ptr<WheelDropView> dropView_;
};

}  // namespace tamarindle

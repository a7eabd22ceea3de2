#pragma once

#include <filesystem>

#include <QObject>

struct mpv_handle;

namespace tamarindle {

// A short sound of the program's own, played through a libmpv handle kept
// for it alone (no video, and the null audio output where the machine has
// no sound device). The handle is made on the first play. Main thread only.
class SystemSound : public QObject {
    Q_OBJECT

public:
    explicit SystemSound(std::filesystem::path file, QObject* parent = nullptr);
    ~SystemSound() override;

    // The sound the petal wheel plays on entering a petal:
    // Contents/Resources/Sounds/petal.wav of the application folder.
    static std::filesystem::path petalSound();

    // Starts the sound from its beginning, cutting short a play still
    // running. False when libmpv could not be set up.
    bool play();

signals:
    // A play ended: `completed` when the sound was played to its end.
    void finished(bool completed);

private:
    bool ensurePlayer();
    void readEvents();

    std::filesystem::path file_;
    mpv_handle* mpv_ = nullptr;
    bool failed_ = false;
};

}  // namespace tamarindle

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app/jobs/OutputLocation.h"
#include "core/ConversionSettings.h"
#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ToolOptions.h"
#include "platform/desktop/KeyValueStore.h"
#include "platform/desktop/Log.h"
#include "platform/desktop/LoginItem.h"

namespace tamarindle {

class Preferences;

// One field of one format's conversion settings, for a control of the format
// settings: reading gives the field of Preferences::settings(format), writing
// replaces that one field and saves the format's whole record. The format is
// fixed when the binding is made.
template <typename T>
class FormatSettingBinding {
public:
    FormatSettingBinding(Preferences& preferences, FileFormat format, T ConversionSettings::*field)
        : preferences_(&preferences), format_(format), field_(field) {}

    FileFormat format() const { return format_; }
    T value() const;
    void setValue(T value) const;

private:
    Preferences* preferences_;
    FileFormat format_;
    T ConversionSettings::*field_;
};

// The user's settings: read from the settings store once, when the object is
// made, held in memory, and written through to the store on every
// assignment. Every assignment is announced by the property's signal, an
// unchanged value included; a change made to the store by anyone else is seen
// only by the next instance. Main thread only.
//
// Modifier masks: Control 1, Shift 2, Alt 4, Super 8; a shortcut is any of 1
// to 15.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool gestureEnabled READ gestureEnabled WRITE setGestureEnabled NOTIFY gestureEnabledChanged)
    Q_PROPERTY(int conversionModifier READ conversionModifier WRITE setConversionModifier NOTIFY
                   conversionModifierChanged)
    Q_PROPERTY(int toolsModifier READ toolsModifier WRITE setToolsModifier NOTIFY toolsModifierChanged)
    Q_PROPERTY(bool haptics READ haptics WRITE setHaptics NOTIFY hapticsChanged)
    Q_PROPERTY(bool wheelSound READ wheelSound WRITE setWheelSound NOTIFY wheelSoundChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(bool notifyWhenDone READ notifyWhenDone WRITE setNotifyWhenDone NOTIFY notifyWhenDoneChanged)
    Q_PROPERTY(bool revealWhenDone READ revealWhenDone WRITE setRevealWhenDone NOTIFY revealWhenDoneChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(QString imageStrength READ imageStrength WRITE setImageStrength NOTIFY imageStrengthChanged)
    Q_PROPERTY(int imageLimit READ imageLimit WRITE setImageLimit NOTIFY imageLimitChanged)
    Q_PROPERTY(QString videoStrength READ videoStrength WRITE setVideoStrength NOTIFY videoStrengthChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool launchAtLoginNeedsApproval READ launchAtLoginNeedsApproval NOTIFY
                   launchAtLoginNeedsApprovalChanged)

public:
    using FormatSettings = std::array<ConversionSettings, FileFormat::count>;

    // Reads every setting from the store and the login item's status;
    // writes nothing. The store and login item are shared with the
    // temporary instance of resetAll().
    Preferences(std::shared_ptr<KeyValueStore> store, std::shared_ptr<LoginItem> loginItem,
                Log& log = Log::shared(), QObject* parent = nullptr);

    // The program's instance over its standard store and its autostart entry,
    // made on first use, after migrateShortcuts.
    static Preferences& shared();

    // Once per store (the key "shortcutsMigrated" remembers it): shortcuts
    // stored while the defaults were Shift and Alt+Shift, and still equal to
    // them, are stored anew as the present defaults
    // (GeneralPreferences::shortcutMigration). The user's own choices stay,
    // also when chosen again later.
    static void migrateShortcuts(KeyValueStore& store);

    // The store the settings live in; other settings of the program (window
    // places, the collage layout) use it too.
    KeyValueStore& store() const { return *store_; }

    bool gestureEnabled() const { return gestureEnabled_; }
    int conversionModifier() const { return conversionModifier_; }
    int toolsModifier() const { return toolsModifier_; }
    // Stored as "feedback".
    bool haptics() const { return haptics_; }
    bool wheelSound() const { return wheelSound_; }
    bool showInDock() const { return showInDock_; }
    bool notifyWhenDone() const { return notifyWhenDone_; }
    bool revealWhenDone() const { return revealWhenDone_; }
    bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
    OutputLocation outputLocation() const { return outputLocation_; }
    // Stored as "outputFolderPath".
    const std::optional<FileUrl>& outputFolder() const { return outputFolder_; }
    // "Balanced" or "Strong" for images and every file that is not a video.
    const QString& imageStrength() const { return imageStrength_; }
    // The longest side in pixels compressed images keep, 0 for no limit.
    int imageLimit() const { return imageLimit_; }
    const QString& videoStrength() const { return videoStrength_; }
    // Every format's conversion settings, by FileFormat::index().
    const FormatSettings& formats() const { return formats_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    bool launchAtLoginNeedsApproval() const { return launchAtLoginNeedsApproval_; }

    // Each setter stores the value unchecked (the next start validates it).
    void setGestureEnabled(bool value);
    void setConversionModifier(int mask);
    void setToolsModifier(int mask);
    void setHaptics(bool value);
    void setWheelSound(bool value);
    void setShowInDock(bool value);
    void setNotifyWhenDone(bool value);
    void setRevealWhenDone(bool value);
    void setHasCompletedOnboarding(bool value);
    void setOutputLocation(OutputLocation location);
    // None removes the stored path.
    void setOutputFolder(std::optional<FileUrl> folder);
    void setImageStrength(QString strength);
    void setImageLimit(int limit);
    void setVideoStrength(QString strength);
    // Memory only: the store keeps a format's settings through
    // saveFormatSettings().
    void setFormats(FormatSettings formats);

    // The format's settings.
    const ConversionSettings& settings(FileFormat format) const { return formats_[format.index()]; }
    // Brings the settings into the allowed values, keeps them and stores them
    // under "format.<raw value>".
    void saveFormatSettings(FileFormat format, const ConversionSettings& settings);
    template <typename T>
    FormatSettingBinding<T> formatSettingBinding(FileFormat format, T ConversionSettings::*field) {
        return FormatSettingBinding<T>(*this, format, field);
    }

    // The output folder when results go to it and it is a folder now.
    std::optional<FileUrl> usableOutputFolder() const;
    // Where a new job's results go: none for beside each source. Throws
    // ConversionFailure::invalid when the chosen folder is unusable.
    std::optional<FileUrl> outputDirectory() const;
    // The options of a compression submitted without options: the strength
    // of the first file's kind (video or not) and the image size limit.
    ToolOptions compressionOptions(const std::vector<FileUrl>& files) const;

    // Registers or unregisters the program to open at login; a failure is
    // logged, and the status is read again either way.
    void setLaunchAtLogin(bool enabled);
    void refreshLaunchAtLoginStatus();

    // Every setting back to its default, except the welcome tour and open at
    // login: the settings' keys and every "format." key are removed from the
    // store, then the defaults are assigned through the setters (so the
    // store holds them explicitly). Other keys stay.
    void resetAll();

    // The modifier mask of the keys held now, and of a set of Qt modifiers.
    static int currentModifierMask();
    static int modifierMask(Qt::KeyboardModifiers modifiers);
    // A mask as key names in the order Control, Alt, Shift, Super:
    // "Ctrl+Alt" for 5; names "Control-Alt" for 5, "Control-Super" for 9.
    // Empty for a mask with none of those bits.
    static QString shortcutSymbols(int mask);
    static QString shortcutNames(int mask);

signals:
    void gestureEnabledChanged();
    void conversionModifierChanged();
    void toolsModifierChanged();
    void hapticsChanged();
    void wheelSoundChanged();
    void showInDockChanged();
    void notifyWhenDoneChanged();
    void revealWhenDoneChanged();
    void hasCompletedOnboardingChanged();
    void outputLocationChanged();
    void outputFolderChanged();
    void imageStrengthChanged();
    void imageLimitChanged();
    void videoStrengthChanged();
    void formatsChanged();
    void launchAtLoginChanged();
    void launchAtLoginNeedsApprovalChanged();

private:
    template <typename T>
    void assign(T& field, T value, void (Preferences::*changed)());
    void setBooleanEntry(const char* key, bool& field, bool value, void (Preferences::*changed)());

    std::shared_ptr<KeyValueStore> store_;
    std::shared_ptr<LoginItem> loginItem_;
    Log& log_;

    bool gestureEnabled_ = true;
    int conversionModifier_ = 1;
    int toolsModifier_ = 5;
    bool haptics_ = true;
    bool wheelSound_ = false;
    bool showInDock_ = false;
    bool notifyWhenDone_ = true;
    bool revealWhenDone_ = false;
    bool hasCompletedOnboarding_ = false;
    OutputLocation outputLocation_ = OutputLocation::besideOriginal;
    std::optional<FileUrl> outputFolder_;
    QString imageStrength_ = QStringLiteral("Balanced");
    int imageLimit_ = 0;
    QString videoStrength_ = QStringLiteral("Balanced");
    FormatSettings formats_;
    bool launchAtLogin_ = false;
    bool launchAtLoginNeedsApproval_ = false;
};

template <typename T>
T FormatSettingBinding<T>::value() const {
    return preferences_->settings(format_).*field_;
}

template <typename T>
void FormatSettingBinding<T>::setValue(T value) const {
    ConversionSettings settings = preferences_->settings(format_);
    settings.*field_ = std::move(value);
    preferences_->saveFormatSettings(format_, settings);
}

}  // namespace tamarindle

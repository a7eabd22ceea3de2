#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "app/shell/SettingsForm.h"
#include "core/ConversionQuality.h"
#include "core/FileFormat.h"

class QFormLayout;
class QGroupBox;
class QListWidget;

namespace tamarindle {

class Preferences;

// The Formats pane of the settings: a list of the output formats that have
// something to choose, and the conversion settings of the one selected, each
// control writing its one field of that format's stored record.
class FormatSettings : public QWidget {
    Q_OBJECT

public:
    enum class Control { quality, metadata, bitrate, height, gif, compression };

    // The controls the format shows, in the order above; empty for a format
    // with nothing to choose.
    static std::vector<Control> controls(FileFormat format);
    // The formats with at least one control, in declaration order.
    static std::vector<FileFormat> configurableFormats();

    static const PickerOptions<ConversionQuality>& qualityOptions();
    static const PickerOptions<std::int64_t>& bitrateOptions();
    static const PickerOptions<std::int64_t>& heightOptions();
    static const PickerOptions<std::int64_t>& frameRateOptions();
    static const PickerOptions<std::int64_t>& widthOptions();
    static const PickerOptions<std::int64_t>& compressionOptions();

    // Starts with the first configurable format, jpg, selected.
    explicit FormatSettings(Preferences& preferences, QWidget* parent = nullptr);

    FileFormat selected() const { return selected_; }
    // Shows the format's controls; a format without controls is ignored.
    void select(FileFormat format);
    // Stores the selected format's default settings, every field at once;
    // other formats keep theirs.
    void restoreDefaults();

private:
    // Builds the selected format's controls, each bound to that format.
    void buildControls();
    void showSettings();
    void keepSelection();

    Preferences& preferences_;
    FileFormat selected_ = FileFormat::jpg;
    QListWidget* list_;
    QGroupBox* section_;
    QFormLayout* rows_;
    // Each shows its control's stored value again.
    std::vector<std::function<void()>> showers_;
};

}  // namespace tamarindle

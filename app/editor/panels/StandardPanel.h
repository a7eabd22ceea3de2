#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/editor/EditorModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace tamarindle {

class ChannelPicker;
class CollageLayoutControls;
class CollagePreview;
class CropControls;
class CropPreview;
class PacedUpdate;
class ProcessCancellation;
class Timeline;
class ToolEditorView;
class VideoPreviewArea;

// The generic editor body, for a tool without a panel of its own: one
// 288-pixel column with the tool's title, its files, a preview, the option
// sections that belong to the tool, the error and "Cancel" and "Save". The
// crop and collage previews are those of the crop and collage panels, with
// their controls; resizing the crop here keeps the preset.
// Escape presses "Cancel"; Return presses "Save" while it is enabled, once
// the focused control has had the key. Every section exists once and is
// shown or hidden as the model changes. Main thread only.
class StandardPanel : public QWidget {
    Q_OBJECT

public:
    explicit StandardPanel(ToolEditorView& root, QWidget* parent = nullptr);
    ~StandardPanel() override;

    QLabel* title() const { return title_; }
    QLabel* fileLine() const { return fileLine_; }
    QWidget* loadingIndicator() const { return loading_; }
    VideoPreviewArea* video() const { return video_; }
    CropPreview* cropPreview() const { return cropPreview_; }
    CropControls* cropControls() const { return cropControls_; }
    CollagePreview* collagePreview() const { return collagePreview_; }
    CollageLayoutControls* collageControls() const { return collageControls_; }
    QLabel* waveformSymbol() const { return waveform_; }
    QWidget* coverSection() const { return cover_; }
    QLabel* coverPicture() const { return coverPicture_; }
    QComboBox* canvasPicker() const { return canvas_; }
    Timeline* trimStrip() const { return trimStrip_; }
    QSlider* playhead() const { return playhead_; }
    QWidget* transport() const { return transport_; }
    QPushButton* playButton() const { return play_; }
    QLabel* positionLabel() const { return position_; }
    QComboBox* speedPicker() const { return speed_; }
    ChannelPicker* channels() const { return channels_; }
    QCheckBox* automaticTrim() const { return automatic_; }
    QSlider* thresholdSlider() const { return threshold_; }
    QLabel* thresholdLabel() const { return thresholdValue_; }
    QWidget* frameSection() const { return frames_; }
    QLabel* frameTimes() const { return frameTimes_; }
    QWidget* splitSection() const { return split_; }
    QLineEdit* splitField() const { return splitField_; }
    QWidget* orderSection() const { return order_; }
    struct OrderRow {
        QLabel* name = nullptr;
        QToolButton* earlier = nullptr;
        QToolButton* later = nullptr;
    };
    const std::vector<OrderRow>& orderRows() const { return orderRows_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeCropSection(ToolEditorView& root);
    QWidget* makeCollageSection();
    QWidget* makeTransport();
    QWidget* makeCoverSection();
    QWidget* makeSilenceSection();
    QWidget* makeFrameSection();
    QWidget* makeSplitSection();
    QWidget* makeOrderSection();
    void syncOrderRows();
    OrderRow makeOrderRow(int index);
    void writeOptions(ToolOptions options);
    void optionsChanged();
    // Decodes the cover file off the main thread when its path or its
    // modification time differs from the one shown.
    void refreshCover();
    void showCover();
    void sync();
    // The playhead slider and the time, at most ten times a second.
    void syncPosition();

    // The cover file whose picture is shown or being decoded.
    struct CoverStamp {
        std::filesystem::path path;
        std::filesystem::file_time_type modified;
        bool operator==(const CoverStamp&) const = default;
    };

    QPointer<EditorModel> model_;
    ToolOptions seen_;
    QLabel* title_;
    QLabel* fileLine_;
    QWidget* loading_;
    VideoPreviewArea* video_;
    QWidget* crop_ = nullptr;
    CropPreview* cropPreview_ = nullptr;
    CropControls* cropControls_ = nullptr;
    QWidget* collage_ = nullptr;
    CollagePreview* collagePreview_ = nullptr;
    CollageLayoutControls* collageControls_ = nullptr;
    QLabel* waveform_;
    QWidget* cover_ = nullptr;
    QLabel* coverPicture_ = nullptr;
    std::optional<CoverStamp> coverStamp_;
    // Counts the decodes, so that only the latest one's picture is shown.
    std::uint64_t coverDecodes_ = 0;
    // The decode under way, cancelled by the next one and as the panel
    // goes: a huge file keeps no worker busy for a picture nobody sees.
    std::shared_ptr<ProcessCancellation> coverDecode_;
    QImage coverImage_;
    QComboBox* canvas_ = nullptr;
    Timeline* trimStrip_ = nullptr;
    QSlider* playhead_ = nullptr;
    QWidget* transport_ = nullptr;
    QPushButton* play_ = nullptr;
    QLabel* position_ = nullptr;
    PacedUpdate* pacedPosition_ = nullptr;
    QComboBox* speed_ = nullptr;
    ChannelPicker* channels_ = nullptr;
    QWidget* silence_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QWidget* thresholdBlock_ = nullptr;
    QSlider* threshold_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    QWidget* frames_ = nullptr;
    QLabel* frameTimes_ = nullptr;
    QWidget* split_ = nullptr;
    QLineEdit* splitField_ = nullptr;
    QWidget* order_ = nullptr;
    QVBoxLayout* orderList_ = nullptr;
    std::vector<OrderRow> orderRows_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace tamarindle

/*
 * Builds the crop panel once and then keeps it in step with the editor model. Each model signal
 * connected in the constructor runs sync(), which reads the model's state afresh and passes it to
 * the preview, the playhead row, the error text and the main button. Drags travel the other way:
 * the preview hands each rectangle to the controls' writeCrop(), and a resize first tells them to
 * go freeform.
 */
#include "app/editor/panels/CropPanel.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/CropControls.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlayheadRow.h"

namespace tamarindle {

CropPanel::CropPanel(ToolEditorView& root, QWidget* parent)
    : PanelFrame(tr("Apply"), parent), model_(&root.model()) {
    EditorModel& model = root.model();
    content()->setSpacing(8);

    previewStack_ = new QStackedWidget(this);
    loading_ = loadingIndicator(tr("Loading preview…"), previewStack_);
    preview_ = new CropPreview(previewStack_);
    previewStack_->addWidget(loading_);
    previewStack_->addWidget(preview_);
    previewStack_->setMinimumHeight(200);
    content()->addWidget(previewStack_, 1);

    controls_ = new CropControls(root, this);
    content()->addWidget(controls_);

    if (model.tool() == ToolKind::cropVideo) {
        playhead_ = new PlayheadRow(model, this);
        content()->addWidget(playhead_);
    }
    finishContent();

    preview_->setOnWrite([this](const Rect& crop) { controls_->writeCrop(crop); });
    preview_->setOnManualChange([this] { controls_->setFreeform(); });
    applyAndCancelThrough(model);

    // One loop can connect these signals because they share one member pointer type; a signal with
    // other parameters needs its own connect.
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::imageChanged, &EditorModel::errorChanged,
                         &EditorModel::optionsChanged, &EditorModel::positionChanged, &EditorModel::mediaChanged})
        connect(&model, changed, this, &CropPanel::sync);
    // Signals report later changes, so the state at opening is fetched here, after the widgets
    // that sync() uses exist.
    sync();
}

void CropPanel::sync() {
    if (!model_) return;
    const bool loading = model_->loading();
    const auto size = controls_->pictureSize();

    // The area keeps the picture's height while it loads, so the window
    // that opened around the indicator has room for the picture.
    previewStack_->setCurrentWidget(loading ? loading_ : static_cast<QWidget*>(preview_));
    // With neither a size nor a load under way, the whole area is hidden.
    previewStack_->setVisible(loading || size);
    // Without a size the preview keeps its previous picture.
    if (size) preview_->setPicture(model_->image(), *size);
    // A rectangle the preview already holds ends in setSelection() without a repaint.
    preview_->setSelection(model_->options().crop);
    if (playhead_) playhead_->sync();

    setError(model_->error());
    primaryButton()->setEnabled(!loading && !model_->error());
}

}  // namespace tamarindle

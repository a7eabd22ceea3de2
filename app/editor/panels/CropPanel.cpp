#include "app/editor/panels/CropPanel.h"

#include <cmath>
#include <limits>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlayheadRow.h"

namespace tamarindle {

namespace {

using Axis = CropMath::Axis;

QString presetName(std::size_t index) { return QString::fromUtf8(CropMath::presets[index].name); }

// Numbers in the user's locale, without grouping, as the fields show them.
QLocale fieldLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QFont mediumFont(const QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

CropPanel::CropPanel(ToolEditorView& root, QWidget* parent)
    : PanelFrame(tr("Apply"), parent), root_(&root), model_(&root.model()) {
    EditorModel& model = root.model();
    content()->setSpacing(8);

    previewStack_ = new QStackedWidget(this);
    loading_ = loadingIndicator(tr("Loading preview…"), previewStack_);
    preview_ = new CropPreview(previewStack_);
    previewStack_->addWidget(loading_);
    previewStack_->addWidget(preview_);
    previewStack_->setMinimumHeight(200);
    content()->addWidget(previewStack_, 1);

    aspect_ = new QComboBox(this);
    aspect_->setAccessibleName(tr("Aspect ratio"));
    aspect_->setFixedWidth(216);
    for (std::size_t i = 0; i < CropMath::presets.size(); ++i) aspect_->addItem(presetName(i));
    content()->addWidget(aspect_, 0, Qt::AlignLeft);

    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(0, 2, 0, 0);
    reset_ = new QPushButton(tr("Reset"), this);
    reset_->setAutoDefault(false);
    caption_ = new QLabel(this);
    caption_->setFont(mediumFont(caption_, 12));
    resetRow->addWidget(reset_);
    resetRow->addStretch();
    resetRow->addWidget(caption_);
    content()->addLayout(resetRow);

    fieldGrid_ = new QWidget(this);
    auto* grid = new QGridLayout(fieldGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const QString fieldLabels[] = {tr("X"), tr("Y"), tr("Width"), tr("Height")};
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QHBoxLayout;
        auto* label = new QLabel(fieldLabels[i], fieldGrid_);
        label->setFixedWidth(44);
        auto* edit = new QLineEdit(fieldGrid_);
        edit->setPlaceholderText(fieldLabels[i]);
        edit->setAccessibleName(tr("Crop %1, pixels").arg(fieldLabels[i]));
        // Negative numbers are typed too: the commit clamps them.
        auto* validator =
            new QIntValidator(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), edit);
        validator->setLocale(fieldLocale());
        edit->setValidator(validator);
        auto* unit = EditorTheme::secondaryLabel(13, fieldGrid_);
        unit->setText(tr("px"));
        cell->addWidget(label);
        cell->addWidget(edit, 1);
        cell->addWidget(unit);
        grid->addLayout(cell, i / 2, i % 2);
        fields_[std::size_t(i)].edit = edit;
        const auto axis = Axis(i);
        connect(edit, &QLineEdit::textEdited, this, [this, axis] { fields_[std::size_t(axis)].edited = true; });
        connect(edit, &QLineEdit::editingFinished, this, [this, axis] { commitField(axis); });
    }
    content()->addWidget(fieldGrid_);

    const QString sliderLabels[] = {tr("Width"), tr("Height")};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new QLabel(sliderLabels[i], this);
        label->setFont(mediumFont(label, 12));
        label->setFixedWidth(38);
        auto* slider = new QSlider(Qt::Horizontal, this);
        // Thousandths of the picture, 1 % to 100 %.
        slider->setRange(10, 1000);
        slider->setAccessibleName(tr("Crop %1").arg(sliderLabels[i].toLower()));
        auto* value = new QLabel(this);
        value->setFont(mediumFont(value, 12));
        value->setFixedWidth(36);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addWidget(slider, 1);
        row->addWidget(value);
        content()->addLayout(row);
        sliders_[std::size_t(i)] = {slider, value};
        const auto axis = i == 0 ? Axis::width : Axis::height;
        connect(slider, &QSlider::valueChanged, this,
                [this, axis](int thousandths) { setFraction(axis, thousandths / 1000.0); });
    }

    if (model.tool() == ToolKind::cropVideo) {
        playhead_ = new PlayheadRow(model, this);
        content()->addWidget(playhead_);
    }
    finishContent();

    preview_->setOnWrite([this](const Rect& crop) { writeCrop(crop); });
    preview_->setOnManualChange([this] { setFreeform(); });
    connect(aspect_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) applyPreset(presetName(std::size_t(index)));
    });
    connect(reset_, &QPushButton::clicked, this, &CropPanel::reset);
    applyAndCancelThrough(model);

    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::imageChanged, &EditorModel::errorChanged,
                         &EditorModel::optionsChanged, &EditorModel::positionChanged, &EditorModel::mediaChanged})
        connect(&model, changed, this, &CropPanel::sync);
    sync();
}

std::optional<QSizeF> CropPanel::pictureSize() const {
    if (!model_ || model_->image().isNull()) return std::nullopt;
    return QSizeF(model_->imageSize());
}

QString CropPanel::sizeText() const {
    const auto size = pictureSize();
    if (!size) return {};
    const auto [w, h] = CropMath::captionSize(model_->tool() == ToolKind::cropVideo, model_->options().crop,
                                              size->width(), size->height());
    return QString::number(w) + QStringLiteral(" × ") + QString::number(h) + QStringLiteral(" px");
}

void CropPanel::writeCrop(const Rect& crop) {
    if (!model_) return;
    ToolOptions options = model_->options();
    options.crop = crop;
    model_->setOptions(std::move(options));
}

void CropPanel::setFreeform() {
    if (!root_) return;
    root_->setAspect(QString::fromUtf8(CropMath::freeform));
    const QSignalBlocker quiet(aspect_);
    aspect_->setCurrentIndex(0);
}

void CropPanel::applyPreset(const QString& name) {
    if (!root_ || !model_) return;
    root_->setAspect(name);
    const auto size = pictureSize();
    if (!size) return;
    if (const auto rect = CropMath::presetRect(name.toStdString(), size->width(), size->height())) writeCrop(*rect);
}

void CropPanel::reset() {
    setFreeform();
    writeCrop({0, 0, 1, 1});
}

void CropPanel::commitField(Axis axis) {
    Field& field = fields_[std::size_t(axis)];
    if (!field.edited || !model_) return;
    field.edited = false;
    bool ok = false;
    const qlonglong value = fieldLocale().toLongLong(field.edit->text(), &ok);
    if (!ok) {
        sync();
        return;
    }
    setFreeform();
    const QSizeF size = pictureSize().value_or(QSizeF(1, 1));
    writeCrop(CropMath::withPixels(axis, value, model_->options().crop, size.width(), size.height()));
    // An unchanged crop sends no signal; the field still shows the clamp.
    sync();
}

void CropPanel::setFraction(Axis axis, double fraction) {
    if (!model_) return;
    setFreeform();
    const auto [sized, placed] = CropMath::withFraction(axis, fraction, model_->options().crop);
    writeCrop(sized);
    writeCrop(placed);
}

void CropPanel::sync() {
    if (!model_ || !root_) return;
    const bool loading = model_->loading();
    const auto size = pictureSize();
    const Rect& crop = model_->options().crop;

    // The area keeps the picture's height while it loads, so the window
    // that opened around the indicator has room for the picture.
    previewStack_->setCurrentWidget(loading ? loading_ : static_cast<QWidget*>(preview_));
    previewStack_->setVisible(loading || size);
    if (size) preview_->setPicture(model_->image(), *size);
    preview_->setSelection(crop);

    {
        const QSignalBlocker quiet(aspect_);
        const int index = aspect_->findText(root_->aspect());
        aspect_->setCurrentIndex(index >= 0 ? index : 0);
    }
    caption_->setVisible(size.has_value());
    caption_->setText(sizeText());

    const QLocale locale = fieldLocale();
    const QSizeF fieldSize = size.value_or(QSizeF(1, 1));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& field = fields_[i];
        // A number being typed stays until it is committed.
        if (field.edited && field.edit->hasFocus()) continue;
        field.edited = false;
        field.edit->setText(locale.toString(
            qlonglong(CropMath::shownPixels(Axis(i), crop, fieldSize.width(), fieldSize.height()))));
    }
    fieldGrid_->setEnabled(!loading);

    const double fractions[] = {crop.width, crop.height};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const QSignalBlocker quiet(sliders_[i].slider);
        sliders_[i].slider->setValue(int(std::lround(fractions[i] * 1000)));
        sliders_[i].value->setText(QString::number(CropMath::wholePercent(fractions[i])) + QStringLiteral("%"));
    }
    if (playhead_) playhead_->sync();

    setError(model_->error());
    primaryButton()->setEnabled(!loading && !model_->error());
    growWindowToFit();
}

}  // namespace tamarindle

/*
 * Translates between the crop controls and the normalized crop held by the editor model. An edit
 * computes a new crop through CropMath and writes it, together with the preset, as one undo step;
 * the model's signals then run sync(), which refills the controls from the model. Presets and
 * sliders write at once, whereas pixel fields wait until editing finishes. sync() blocks signals
 * where a refresh would otherwise count as another edit.
 */
#include "app/editor/panels/CropControls.h"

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
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/UnitSlider.h"

namespace tamarindle {

namespace {

using Axis = CropMath::Axis;

// The name is a key as well as a label: the model stores it, sync() finds the item by it and
// presetRect() looks it up. Translating it in one place would break the match.
QString presetName(std::size_t index) { return QString::fromUtf8(CropMath::presets[index].name); }

// Numbers in the user's locale, without grouping, as the fields show them.
QLocale fieldLocale() {
    // Display, validation and parsing share this locale, so that a number written into a field can
    // be read back from it.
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

CropControls::CropControls(ToolEditorView& root, QWidget* parent)
    : QWidget(parent), model_(&root.model()) {
    EditorModel& model = root.model();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    aspect_ = new QComboBox(this);
    aspect_->setAccessibleName(tr("Aspect ratio"));
    aspect_->setFixedWidth(216);
    for (std::size_t i = 0; i < CropMath::presets.size(); ++i) aspect_->addItem(presetName(i));
    column->addWidget(aspect_, 0, Qt::AlignLeft);

    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(0, 2, 0, 0);
    reset_ = new QPushButton(tr("Reset"), this);
    reset_->setAutoDefault(false);
    caption_ = new QLabel(this);
    caption_->setFont(mediumFont(caption_, 12));
    resetRow->addWidget(reset_);
    resetRow->addStretch();
    resetRow->addWidget(caption_);
    column->addLayout(resetRow);

    fieldGrid_ = new QWidget(this);
    auto* grid = new QGridLayout(fieldGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const QString fieldLabels[] = {tr("X"), tr("Y"), tr("Width"), tr("Height")};
    // The index stands for the label, the entry in fields_ and the Axis value alike, so all three
    // must keep the order x, y, width, height. X and Y fill the grid's first row, the sizes its
    // second.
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
        // Only typing emits textEdited; the setText() in sync() does not, so a refreshed field
        // still counts as untouched.
        connect(edit, &QLineEdit::textEdited, this, [this, axis] { fields_[std::size_t(axis)].edited = true; });
        // This comes on Return and again when focus leaves; the edited mark, cleared by the first
        // commit, makes the second do nothing.
        connect(edit, &QLineEdit::editingFinished, this, [this, axis] { commitField(axis); });
    }
    column->addWidget(fieldGrid_);

    const QString sliderLabels[] = {tr("Width"), tr("Height")};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new QLabel(sliderLabels[i], this);
        label->setFont(mediumFont(label, 12));
        label->setFixedWidth(38);
        // Thousandths of the picture, 1 % to 100 %.
        auto* slider = new UnitSlider(0.1, QStringLiteral("%"), this);
        // The range is set before valueChanged is connected: raising the minimum moves the value
        // from 0 to 10, which would otherwise cut the crop to 1 %.
        slider->setRange(10, 1000);
        slider->setAccessibleName(tr("Crop %1").arg(sliderLabels[i].toLower()));
        auto* value = new QLabel(this);
        value->setFont(mediumFont(value, 12));
        value->setFixedWidth(36);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addWidget(slider, 1);
        row->addWidget(value);
        column->addLayout(row);
        sliders_[std::size_t(i)] = {slider, value};
        const auto axis = i == 0 ? Axis::width : Axis::height;
        connect(slider, &QSlider::valueChanged, this,
                [this, axis](int thousandths) { setFraction(axis, thousandths / 1000.0); });
    }

    // Connected only after the items are in, since adding the first one moves the index from -1 to
    // 0 and would apply a preset during construction.
    connect(aspect_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) applyPreset(presetName(std::size_t(index)));
    });
    connect(reset_, &QPushButton::clicked, this, &CropControls::reset);
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::imageChanged, &EditorModel::optionsChanged,
                         &EditorModel::mediaChanged, &EditorModel::cropAspectChanged})
        connect(&model, changed, this, &CropControls::sync);
    sync();
}

// Callers choose their own fallback when there is no picture: the caption is hidden, a preset
// leaves the crop alone, and the pixel fields count in a picture of 1 × 1.
std::optional<QSizeF> CropControls::pictureSize() const {
    if (!model_ || model_->image().isNull()) return std::nullopt;
    return QSizeF(model_->imageSize());
}

QString CropControls::sizeText() const {
    const auto size = pictureSize();
    if (!size) return {};
    const auto shown = CropMath::shownPixels(model_->tool() == ToolKind::cropVideo, model_->options().crop,
                                             size->width(), size->height());
    return QString::number(shown.width) + QStringLiteral(" × ") + QString::number(shown.height) +
           QStringLiteral(" px");
}

// Makes no undo step of its own; the handlers below wrap it in editAsOneStep() so that crop and
// preset are undone together.
void CropControls::writeCrop(const Rect& crop) {
    if (model_) model_->writeOption(&ToolOptions::crop, crop);
}

void CropControls::setFreeform() {
    if (model_) model_->setCropAspect(QString::fromUtf8(CropMath::freeform));
}

void CropControls::applyPreset(const QString& name) {
    if (!model_) return;
    model_->editAsOneStep([&] {
        // The name is stored even without a picture. For "Freeform" presetRect() gives nothing, so
        // the crop stays as it was.
        model_->setCropAspect(name);
        const auto size = pictureSize();
        if (!size) return;
        if (const auto rect = CropMath::presetRect(name.toStdString(), size->width(), size->height()))
            writeCrop(*rect);
    });
}

void CropControls::reset() {
    if (!model_) return;
    model_->editAsOneStep([&] {
        setFreeform();
        writeCrop({0, 0, 1, 1});
    });
}

void CropControls::commitField(Axis axis) {
    Field& field = fields_[std::size_t(axis)];
    // The fields show rounded pixels. Committing an untouched one would replace the exact crop
    // with its rounded value and drop the preset.
    if (!field.edited || !model_) return;
    // Cleared before the write, because sync() skips a field that is both edited and focused;
    // after Return it would keep the typed number instead of the clamped one.
    field.edited = false;
    bool ok = false;
    const qlonglong value = fieldLocale().toLongLong(field.edit->text(), &ok);
    // Text that is not a number, or one too large, changes nothing, and the field returns to the
    // model's value.
    if (!ok) {
        sync();
        return;
    }
    const QSizeF size = pictureSize().value_or(QSizeF(1, 1));
    model_->editAsOneStep([&] {
        setFreeform();
        // In a picture 4000 wide, typing -50 for X gives 0, and typing 9000 for Width with X at
        // 1000 gives 0.75, or 3000 pixels.
        writeCrop(CropMath::withPixels(axis, value, model_->options().crop, size.width(), size.height()));
    });
    // An unchanged crop sends no signal; the field still shows the clamp.
    sync();
}

void CropControls::setFraction(Axis axis, double fraction) {
    if (!model_) return;
    model_->editAsOneStep([&] {
        setFreeform();
        writeCrop(CropMath::withFraction(axis, fraction, model_->options().crop));
    });
}

void CropControls::sync() {
    if (!model_) return;
    const auto size = pictureSize();
    const Rect& crop = model_->options().crop;
    {
        // Unblocked, showing the model's preset would apply it and overwrite the crop that is
        // being displayed.
        const QSignalBlocker quiet(aspect_);
        const int index = aspect_->findText(model_->cropAspect());
        // A preset name that is not in the list is shown as the first item, "Freeform".
        aspect_->setCurrentIndex(index >= 0 ? index : 0);
    }
    caption_->setVisible(size.has_value());
    caption_->setText(sizeText());

    const QLocale locale = fieldLocale();
    const QSizeF fieldSize = size.value_or(QSizeF(1, 1));
    // The fields show what the caption shows: for a video, the pixels the
    // job will cut.
    const auto shown = CropMath::shownPixels(model_->tool() == ToolKind::cropVideo && size, crop, fieldSize.width(),
                                             fieldSize.height());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& field = fields_[i];
        // A number being typed stays until it is committed.
        if (field.edited && field.edit->hasFocus()) continue;
        // An entry left without a commit loses its mark here and gives way to the model's value.
        field.edited = false;
        field.edit->setText(locale.toString(qlonglong(shown[Axis(i)])));
    }
    fieldGrid_->setEnabled(!model_->loading() && !model_->loadFailed());

    const double fractions[] = {crop.width, crop.height};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        // The slider holds whole thousandths from 10 up, so it may round or clamp what it is
        // given. A crop of 0.0004 puts it at 10 while the label reads 0%; blocking keeps that 10
        // from being written back as the crop.
        const QSignalBlocker quiet(sliders_[i].slider);
        sliders_[i].slider->setValue(int(std::lround(fractions[i] * 1000)));
        sliders_[i].value->setText(QString::number(CropMath::wholePercent(fractions[i])) + QStringLiteral("%"));
    }
}

}  // namespace tamarindle

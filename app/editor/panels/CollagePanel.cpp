/*
 * Puts together the collage editor: preview, layout controls, two sections that fold, a reset
 * button and the frame's own button. User input goes to the model through the connections made in
 * the constructor, and the model's signals lead to sync(), which sets the panel's own controls
 * again from the model. The preview, layout controls and order rows are handed the model
 * themselves. Whether a section is open is kept in the model too, so the fold buttons only report
 * a wish.
 */
#include "app/editor/panels/CollagePanel.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/panels/CollageLayoutControls.h"
#include "app/editor/panels/CollagePreview.h"
#include "app/editor/panels/CollagePreviewGeometry.h"
#include "app/editor/panels/OrderRows.h"
#include "app/editor/panels/PanelControls.h"

namespace tamarindle {

namespace {

// Makes the header button of a section that folds. It starts closed with the arrow to the right; a
// checkable button does not turn its arrow by itself, so sync() sets it along with the checked
// state.
QToolButton* disclosure(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(Qt::RightArrow);
    button->setMinimumHeight(22);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

}  // namespace

CollagePanel::CollagePanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Create Collage"), parent), model_(&model) {
    content()->setSpacing(8);
    preview_ = new CollagePreview(model, this);
    // The preview takes the height the window has beyond the panel's.
    content()->addWidget(preview_, 1);
    layout_ = new CollageLayoutControls(model, this);
    content()->addWidget(layout_);

    // "&&" shows one ampersand rather than marking a shortcut.
    spacingToggle_ = disclosure(tr("Spacing && background"), this);
    spacingToggle_->setAccessibleName(tr("Spacing & background"));
    content()->addWidget(spacingToggle_, 0, Qt::AlignLeft);
    // One widget holds the whole section, so that sync() folds it with a single setVisible().
    spacingBody_ = new QWidget(this);
    auto* spacing = new QVBoxLayout(spacingBody_);
    spacing->setContentsMargins(0, 6, 0, 0);
    spacing->setSpacing(8);
    // The order of these rows is shared: sliders_ takes the same indices, the values array in
    // sync() lists the same fields, and the header's slider accessors return 0, 1 and 2. A new or
    // moved row has to change in all of these places.
    const struct {
        QString name;
        int maximum;
        double ToolOptions::*field;
    } sliderRows[] = {{tr("Spacing"), 100, &ToolOptions::spacing},
                      {tr("Padding"), 160, &ToolOptions::padding},
                      {tr("Corners"), 100, &ToolOptions::cornerRadius}};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const auto& spec = sliderRows[i];
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        auto* header = new QHBoxLayout;
        auto* name = new QLabel(spec.name, spacingBody_);
        QFont small = name->font();
        small.setPixelSize(10);
        name->setFont(small);
        auto* value = EditorTheme::secondaryLabel(10, spacingBody_);
        header->addWidget(name);
        header->addStretch();
        header->addWidget(value);
        auto* slider = new QSlider(Qt::Horizontal, spacingBody_);
        // The range is set before valueChanged is connected below, so setting it up writes nothing
        // into the model.
        slider->setRange(0, spec.maximum);
        slider->setAccessibleName(QStringLiteral("Collage ") + spec.name.toLower());
        group->addLayout(header);
        group->addWidget(slider);
        spacing->addLayout(group);
        sliders_[i] = {slider, value};
        connect(slider, &QSlider::valueChanged, this,
                [this, field = spec.field](int value) {
                    if (model_) model_->writeOption(field, double(value));
                });
    }
    background_ = new QComboBox;
    // The data holds the option's own string and the text only its display form; sync() finds the
    // item by the data.
    for (const char* background : backgrounds)
        background_->addItem(capitalised(background), QString::fromLatin1(background));
    auto* backgroundRow = new QHBoxLayout;
    backgroundRow->addStretch();
    backgroundRow->addWidget(labelledRow(tr("Background"), background_, spacingBody_));
    backgroundRow->addStretch();
    spacing->addLayout(backgroundRow);
    content()->addWidget(spacingBody_);

    orderToggle_ = disclosure(tr("Image order"), this);
    content()->addWidget(orderToggle_, 0, Qt::AlignLeft);
    orderBody_ = new QWidget(this);
    auto* orderLayout = new QVBoxLayout(orderBody_);
    orderLayout->setContentsMargins(0, 6, 0, 0);
    orderScroll_ = new QScrollArea(orderBody_);
    // The rows take the width of the view, so the list scrolls up and down and needs no horizontal
    // bar.
    orderScroll_->setWidgetResizable(true);
    orderScroll_->setFrameShape(QFrame::NoFrame);
    // Always shown, so the rows keep their width when the number of images passes what fits.
    orderScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    orderScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    orderRows_ = new OrderRows(model, orderScroll_);
    // The scroll area takes ownership of the rows here.
    orderScroll_->setWidget(orderRows_);
    orderLayout->addWidget(orderScroll_);
    content()->addWidget(orderBody_);

    resetLayout_ = new QPushButton(tr("Reset Layout"), this);
    resetLayout_->setAutoDefault(false);
    content()->addWidget(resetLayout_, 0, Qt::AlignLeft);
    loading_ = loadingIndicator(tr("Loading previews…"), this);
    content()->addWidget(loading_);
    finishContent();

    writeChoices(background_, model, &ToolOptions::background);
    // The handler leaves the section itself alone: it stores the state, and sync() shows or hides
    // the body when the model reports the change.
    connect(spacingToggle_, &QToolButton::toggled, this, [this](bool open) {
        if (model_) model_->setCollageSpacingExpanded(open);
    });
    connect(orderToggle_, &QToolButton::toggled, this, [this](bool open) {
        if (model_) model_->setCollageOrderExpanded(open);
    });
    connect(resetLayout_, &QPushButton::clicked, this, [this] {
        if (model_) model_->resetCollageLayout();
    });
    applyAndCancelThrough(model);

    for (auto changed : {&EditorModel::optionsChanged, &EditorModel::urlsChanged, &EditorModel::collageImagesChanged,
                         &EditorModel::collageSpacingExpandedChanged,
                         &EditorModel::collageOrderExpandedChanged, &EditorModel::loadingChanged,
                         &EditorModel::errorChanged})
        connect(&model, changed, this, &CollagePanel::sync);
    // The first run brings the controls, folds and button state in line with the model, before any
    // signal has come.
    sync();
}

void CollagePanel::sync() {
    // The pointer clears itself when the model is destroyed, so a late call does nothing.
    if (!model_) return;
    const ToolOptions& options = model_->options();
    selectQuietly(background_, background_->findData(QString::fromStdString(options.background)));

    // Same order as the slider rows in the constructor.
    const double values[] = {options.spacing, options.padding, options.cornerRadius};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        // Sliders hold whole numbers while the options are doubles. Unblocked, showing 12.6 would
        // move the slider to 13 and write 13 back over the model's value.
        const QSignalBlocker quiet(sliders_[i].slider);
        sliders_[i].slider->setValue(int(std::lround(values[i])));
        sliders_[i].value->setText(QString::number(std::int64_t(std::trunc(values[i]))) + QStringLiteral(" px"));
    }

    const auto toggle = [](QToolButton* button, bool open) {
        // setChecked() emits toggled when the state changes, which would send the model's own
        // value back to it.
        const QSignalBlocker quiet(button);
        button->setChecked(open);
        button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    };
    toggle(spacingToggle_, model_->collageSpacingExpanded());
    spacingBody_->setVisible(model_->collageSpacingExpanded());
    toggle(orderToggle_, model_->collageOrderExpanded());
    orderBody_->setVisible(model_->collageOrderExpanded());
    // The list grows with the number of files up to a fixed height and scrolls beyond that.
    orderScroll_->setFixedHeight(int(CollagePreviewGeometry::orderListHeight(model_->urls().size())));

    loading_->setVisible(model_->loading());
    const auto validation = model_->collageValidationMessage();
    // There is one place for a message, so an error from the model goes before the validation
    // text; that text shows once the error is gone.
    setError(model_->error() ? model_->error() : validation);
    // Enabled only when no blocker is found. With four files and three previews, for example, the
    // counts differ and the button stays off.
    primaryButton()->setEnabled(!CollagePreviewGeometry::createBlocker({
        .loading = model_->loading(),
        .images = model_->urls().size(),
        .previews = std::size_t(model_->collageImages().size()),
        .hasError = model_->error().has_value(),
        .invalid = validation.has_value(),
    }));
}

}  // namespace tamarindle

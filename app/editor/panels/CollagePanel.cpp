#include "app/editor/panels/CollagePanel.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/panels/CollagePreviewGeometry.h"
#include "app/editor/panels/OrderRows.h"
#include "app/editor/panels/PanelControls.h"
#include "core/CollagePreferences.h"

namespace tamarindle {

namespace {

QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// "grid" shown as "Grid".
QString capitalised(const char* value) {
    QString text = QString::fromLatin1(value);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// A picker with its label beside it, at its natural size, 20 pixels high.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!label.isEmpty()) layout->addWidget(new QLabel(label, row));
    control->setParent(row);
    control->setAccessibleName(label.isEmpty() ? control->accessibleName() : label);
    layout->addWidget(control);
    layout->addStretch();
    return row;
}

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

// The collage at a small scale: background, then each image clipped to its
// rounded cell.
class CollagePanel::Preview : public QWidget {
public:
    Preview(EditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
        setFixedHeight(90);
        setAccessibleName(tr("Collage preview"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!model_) return;
        const ToolOptions& options = model_->options();
        const CollagePreviewGeometry g(width(), height(), std::int64_t(model_->urls().size()), options);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF canvas = toQt(g.canvas);
        painter.setClipRect(canvas);
        painter.translate(canvas.topLeft());
        const QRectF area(QPointF(0, 0), canvas.size());
        if (options.background == "transparent") {
            painter.fillRect(area, Qt::white);
            const QColor grey = QColor::fromRgbF(CollagePreviewGeometry::checkGrey, CollagePreviewGeometry::checkGrey,
                                                 CollagePreviewGeometry::checkGrey);
            for (const Rect& square : CollagePreviewGeometry::checkSquares(area.width(), area.height()))
                painter.fillRect(toQt(square), grey);
        } else {
            painter.fillRect(area, options.background == "black" ? Qt::black : Qt::white);
        }
        const auto& images = model_->collageImages();
        for (std::size_t i = 0; i < g.cells.size(); ++i) {
            if (qsizetype(i) >= images.size()) break;
            const QImage& image = images[qsizetype(i)];
            const auto& cell = g.cells[i];
            QPainterPath rounded;
            rounded.addRoundedRect(toQt(cell.frame), cell.radius, cell.radius);
            painter.save();
            painter.setClipPath(rounded, Qt::IntersectClip);
            painter.drawImage(
                toQt(CollagePreviewGeometry::imageRect(image.width(), image.height(), cell.frame, options.fit)),
                image);
            painter.restore();
        }
    }

private:
    QPointer<EditorModel> model_;
};

CollagePanel::CollagePanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Create Collage"), parent), model_(&model) {
    content()->setSpacing(8);
    preview_ = new Preview(model, this);
    content()->addWidget(preview_);

    style_ = new QComboBox;
    for (const char* style : styles) style_->addItem(capitalised(style), QString::fromLatin1(style));
    content()->addWidget(labelledRow(tr("Style"), style_, this));

    columns_ = new QSpinBox;
    columns_->setRange(1, 8);
    columns_->setSuffix(tr(" columns"));
    columns_->setAccessibleName(tr("Columns"));
    columnsRow_ = labelledRow({}, columns_, this);
    content()->addWidget(columnsRow_);

    canvas_ = new QComboBox;
    for (const std::string& shape : CollagePreferences::shapes()) canvas_->addItem(QString::fromStdString(shape));
    content()->addWidget(labelledRow(tr("Canvas"), canvas_, this));

    width_ = new QComboBox;
    for (const std::int64_t width : CollagePreferences::widths())
        width_->addItem(QLocale().toString(qlonglong(width)) + QStringLiteral(" px"), qlonglong(width));
    content()->addWidget(labelledRow(tr("Width"), width_, this));

    fit_ = new QComboBox;
    fit_->addItem(tr("Fill cells (crop edges)"), QStringLiteral("cover"));
    fit_->addItem(tr("Fit whole images"), QStringLiteral("contain"));
    content()->addWidget(labelledRow(tr("Image fit"), fit_, this));

    // "&&" shows one ampersand rather than marking a shortcut.
    spacingToggle_ = disclosure(tr("Spacing && background"), this);
    spacingToggle_->setAccessibleName(tr("Spacing & background"));
    content()->addWidget(spacingToggle_, 0, Qt::AlignLeft);
    spacingBody_ = new QWidget(this);
    auto* spacing = new QVBoxLayout(spacingBody_);
    spacing->setContentsMargins(0, 6, 0, 0);
    spacing->setSpacing(8);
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
        slider->setRange(0, spec.maximum);
        slider->setAccessibleName(QStringLiteral("Collage ") + spec.name.toLower());
        group->addLayout(header);
        group->addWidget(slider);
        spacing->addLayout(group);
        sliders_[i] = {slider, value};
        connect(slider, &QSlider::valueChanged, this,
                [this, field = spec.field](int value) { writeOption(field, double(value)); });
    }
    background_ = new QComboBox;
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
    orderScroll_->setWidgetResizable(true);
    orderScroll_->setFrameShape(QFrame::NoFrame);
    orderScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    orderScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    orderRows_ = new OrderRows(model, orderScroll_);
    orderScroll_->setWidget(orderRows_);
    orderLayout->addWidget(orderScroll_);
    content()->addWidget(orderBody_);

    resetLayout_ = new QPushButton(tr("Reset Layout"), this);
    resetLayout_->setAutoDefault(false);
    content()->addWidget(resetLayout_, 0, Qt::AlignLeft);
    loading_ = loadingIndicator(tr("Loading previews…"), this);
    content()->addWidget(loading_);
    finishContent();
    content()->addStretch();

    // A picker whose choices carry the option's value.
    const auto writes = [this](QComboBox* picker, std::string ToolOptions::*field) {
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, field](int index) {
            if (index >= 0) writeOption(field, picker->itemData(index).toString().toStdString());
        });
    };
    writes(style_, &ToolOptions::collageLayout);
    writes(fit_, &ToolOptions::fit);
    writes(background_, &ToolOptions::background);
    connect(columns_, &QSpinBox::valueChanged, this, [this](int count) {
        writeOption(&ToolOptions::collageColumns, std::optional<std::int64_t>(count));
    });
    connect(canvas_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (model_ && index >= 0) model_->updateCollageLayout(canvas_->itemText(index), std::nullopt);
    });
    connect(width_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (model_ && index >= 0) model_->updateCollageLayout(std::nullopt, width_->itemData(index).toLongLong());
    });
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
                         &EditorModel::collageShapeChanged, &EditorModel::collageSpacingExpandedChanged,
                         &EditorModel::collageOrderExpandedChanged, &EditorModel::loadingChanged,
                         &EditorModel::errorChanged})
        connect(&model, changed, this, &CollagePanel::sync);
    sync();
}

void CollagePanel::sync() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    const auto select = [](QComboBox* picker, int index) {
        const QSignalBlocker quiet(picker);
        picker->setCurrentIndex(index);
    };
    select(style_, style_->findData(QString::fromStdString(options.collageLayout)));
    columnsRow_->setVisible(options.collageLayout == "grid");
    {
        const QSignalBlocker quiet(columns_);
        columns_->setValue(int(options.collageColumns.value_or(2)));
    }
    select(canvas_, canvas_->findText(model_->collageShape()));
    select(width_, width_->findData(qlonglong(options.canvasWidth)));
    select(fit_, fit_->findData(QString::fromStdString(options.fit)));
    select(background_, background_->findData(QString::fromStdString(options.background)));

    const double values[] = {options.spacing, options.padding, options.cornerRadius};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const QSignalBlocker quiet(sliders_[i].slider);
        sliders_[i].slider->setValue(int(std::lround(values[i])));
        sliders_[i].value->setText(QString::number(std::int64_t(std::trunc(values[i]))) + QStringLiteral(" px"));
    }

    const auto toggle = [](QToolButton* button, bool open) {
        const QSignalBlocker quiet(button);
        button->setChecked(open);
        button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    };
    toggle(spacingToggle_, model_->collageSpacingExpanded());
    spacingBody_->setVisible(model_->collageSpacingExpanded());
    toggle(orderToggle_, model_->collageOrderExpanded());
    orderBody_->setVisible(model_->collageOrderExpanded());
    orderScroll_->setFixedHeight(int(CollagePreviewGeometry::orderListHeight(model_->urls().size())));

    loading_->setVisible(model_->loading());
    const auto validation = model_->collageValidationMessage();
    setError(model_->error() ? model_->error() : validation);
    primaryButton()->setEnabled(!CollagePreviewGeometry::createBlocker({
        .loading = model_->loading(),
        .images = model_->urls().size(),
        .previews = std::size_t(model_->collageImages().size()),
        .hasError = model_->error().has_value(),
        .invalid = validation.has_value(),
    }));
    preview_->update();
    growWindowToFit();
}

}  // namespace tamarindle

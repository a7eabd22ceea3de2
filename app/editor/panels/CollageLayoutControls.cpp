/*
 * Builds the rows that edit a collage's style, columns, canvas, width and fit, and keeps them
 * equal to the model. The constructor fills the controls first and connects them afterwards; from
 * then on a change by the user goes to the model, and the model's signals run sync(), which sets
 * the controls without letting them write back.
 */
#include "app/editor/panels/CollageLayoutControls.h"

#include <QComboBox>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/editor/panels/PanelControls.h"
#include "core/CollagePreferences.h"

namespace tamarindle {

CollageLayoutControls::CollageLayoutControls(EditorModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    style_ = new QComboBox;
    // The shown text is for the reader; the item's data keeps the plain option string, which
    // sync() searches for.
    for (const char* style : styles) style_->addItem(capitalised(style), QString::fromLatin1(style));
    column->addWidget(labelledRow(tr("Style"), style_, this));

    columns_ = new QSpinBox;
    columns_->setRange(1, 8);
    columns_->setSuffix(tr(" columns"));
    columns_->setAccessibleName(tr("Columns"));
    // A typed count is one undo step once committed, not one per keystroke.
    columns_->setKeyboardTracking(false);
    columnsRow_ = labelledRow({}, columns_, this);
    column->addWidget(columnsRow_);

    canvas_ = new QComboBox;
    // These items carry no data: the text itself goes to the model and is what sync() looks up, so
    // it must stay exactly as the preferences spell it.
    for (const std::string& shape : CollagePreferences::shapes()) canvas_->addItem(QString::fromStdString(shape));
    column->addWidget(labelledRow(tr("Canvas"), canvas_, this));

    width_ = new QComboBox;
    // The text follows the locale, 1,920 px in English for 1920, so the number is kept as data and
    // read from there.
    for (const std::int64_t width : CollagePreferences::widths())
        width_->addItem(QLocale().toString(qlonglong(width)) + QStringLiteral(" px"), qlonglong(width));
    column->addWidget(labelledRow(tr("Width"), width_, this));

    fit_ = new QComboBox;
    fit_->addItem(tr("Fill cells (crop edges)"), QStringLiteral("cover"));
    fit_->addItem(tr("Fit whole images"), QStringLiteral("contain"));
    column->addWidget(labelledRow(tr("Image fit"), fit_, this));

    writeChoices(style_, model, &ToolOptions::collageLayout);
    writeChoices(fit_, model, &ToolOptions::fit);
    // Connected after the controls are filled: setRange() lifts the value from 0 to 1, and the
    // first item added to a combo box selects itself, and either would otherwise be written into
    // the model.
    connect(columns_, &QSpinBox::valueChanged, this, [this](int count) {
        if (model_) model_->writeOption(&ToolOptions::collageColumns, std::optional<std::int64_t>(count));
    });
    connect(canvas_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected, and there is no text to send then.
        if (model_ && index >= 0) model_->updateCollageLayout(canvas_->itemText(index), std::nullopt);
    });
    connect(width_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (model_ && index >= 0) model_->updateCollageLayout(std::nullopt, width_->itemData(index).toLongLong());
    });
    for (auto changed : {&EditorModel::optionsChanged, &EditorModel::collageShapeChanged})
        connect(&model, changed, this, &CollageLayoutControls::sync);
    sync();
}

void CollageLayoutControls::sync() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    selectQuietly(style_, style_->findData(QString::fromStdString(options.collageLayout)));
    columnsRow_->setVisible(options.collageLayout == "grid");
    {
        // Without the blocker setValue() would emit valueChanged and write into the model.
        const QSignalBlocker quiet(columns_);
        // An unset count shows as 2. The spin box clamps to its range, so 12 would show as 8 while
        // the model keeps 12.
        columns_->setValue(int(options.collageColumns.value_or(2)));
    }
    selectQuietly(canvas_, canvas_->findText(model_->collageShape()));
    selectQuietly(width_, width_->findData(qlonglong(options.canvasWidth)));
    selectQuietly(fit_, fit_->findData(QString::fromStdString(options.fit)));
}

}  // namespace tamarindle

/*
 * Shows the model's files as a column of rows and passes clicks on the chevrons back to the model.
 * A row stands for a position, not for a file: sync() adds or removes rows at the end until their
 * number matches, then fills each one again from the model. A click does not rearrange any
 * widgets; it calls moveItem(), and the rows change when the model signals new files.
 */
#include "app/editor/panels/OrderRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/shell/SymbolIcon.h"
#include "core/DisplayText.h"

namespace tamarindle {

namespace {

QString shownName(const FileUrl& url) { return QString::fromStdString(displayText(url.fileName())); }

// A name that shows its beginning and end when it does not fit.
class ElidedName : public QLabel {
public:
    explicit ElidedName(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // The width is ignored in layout because the text shown depends on it; otherwise each
        // shortened text would ask for a new width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setName(const QString& name) {
        name_ = name;
        // Tooltips may take text that looks like markup for rich text, so a part of a name such as
        // <b> must not reach them as a tag.
        setToolTip(name.toHtmlEscaped());
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Starts from the full name each time, so a label that grows wider gets its missing letters
    // back.
    void elide() { setText(fontMetrics().elidedText(name_, Qt::ElideMiddle, width())); }
    QString name_;
};

// A row on a faint rounded background.
class RowBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Derived from the text colour, the shade suits light and dark palettes alike.
        QColor shade = palette().color(QPalette::WindowText);
        shade.setAlphaF(0.045f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(path, shade);
    }
};

QToolButton* chevron(const char* symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(9, 9));
    button->setAutoRaise(true);
    button->setFixedSize(30, 13);
    return button;
}

}  // namespace

OrderRows::OrderRows(EditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(rowSpacing);
    for (auto changed : {&EditorModel::urlsChanged, &EditorModel::collageImagesChanged, &EditorModel::loadingChanged})
        connect(&model, changed, this, &OrderRows::sync);
    sync();
}

// The index is captured by the click handlers for the row's whole life. That holds because rows
// are added and removed only at the end, so a row never changes its position.
OrderRows::Row OrderRows::makeRow(int index) {
    Row row;
    row.row = new RowBackground(this);
    row.row->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    row.number = EditorTheme::secondaryLabel(10, row.row);
    row.number->setFixedWidth(14);
    row.thumbnail = new QLabel(row.row);
    row.thumbnail->setFixedSize(32, 24);
    row.thumbnail->setAlignment(Qt::AlignCenter);
    row.name = new ElidedName(row.row);
    QFont small = row.name->font();
    small.setPixelSize(10);
    row.name->setFont(small);
    auto* buttons = new QVBoxLayout;
    // Two chevrons 13 high and this gap of 2 take 28 of the row's 42.
    buttons->setSpacing(2);
    row.earlier = chevron("chevron.up", row.row);
    row.later = chevron("chevron.down", row.row);
    buttons->addWidget(row.earlier);
    buttons->addWidget(row.later);
    layout->addWidget(row.number);
    layout->addWidget(row.thumbnail);
    layout->addWidget(row.name, 1);
    layout->addLayout(buttons);
    // Rows are positions: a move shows the new file in both rows at once.
    connect(row.earlier, &QToolButton::clicked, this, [this, index] {
        if (model_) model_->moveItem(index, -1);
    });
    connect(row.later, &QToolButton::clicked, this, [this, index] {
        if (model_) model_->moveItem(index, +1);
    });
    layout_->addWidget(row.row);
    return row;
}

void OrderRows::sync() {
    if (!model_) return;
    const auto& urls = model_->urls();
    const auto& images = model_->collageImages();
    // Deleting the row widget also deletes its labels and buttons and takes it out of the layout,
    // so the entry with its pointers must go too. After both loops there is one row for each file,
    // which makes urls[i] valid below.
    while (rows_.size() > urls.size()) {
        delete rows_.back().row;
        rows_.pop_back();
    }
    while (rows_.size() < urls.size()) rows_.push_back(makeRow(int(rows_.size())));
    const bool loading = model_->loading();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const QString name = shownName(urls[i]);
        row.number->setText(QString::number(i + 1));
        // The cast holds because makeRow() creates each name label as an ElidedName.
        static_cast<ElidedName*>(row.name)->setName(name);
        QPixmap thumbnail(32, 24);
        thumbnail.fill(Qt::black);
        // The image list may be shorter than the file list or hold null images; those rows keep
        // the black thumbnail.
        if (qsizetype(i) < images.size() && !images[qsizetype(i)].isNull()) {
            // Clears the black, so that the row's background shows beside an image of another
            // shape.
            thumbnail.fill(Qt::transparent);
            QPainter painter(&thumbnail);
            const QImage fitted =
                images[qsizetype(i)].scaled(32, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Centres the image: one of 1920 by 1080 is scaled to 32 by 18 and drawn at 0, 3.
            painter.drawImage((32 - fitted.width()) / 2, (24 - fitted.height()) / 2, fitted);
        }
        row.thumbnail->setPixmap(thumbnail);
        row.thumbnail->setAccessibleName(QStringLiteral("Preview of ") + name);
        row.earlier->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" earlier"));
        row.later->setAccessibleName(QStringLiteral("Move ") + name + QStringLiteral(" later"));
        // The first row cannot move earlier nor the last one later, and a single row has both
        // chevrons off.
        row.earlier->setEnabled(i > 0 && !loading);
        row.later->setEnabled(i + 1 < rows_.size() && !loading);
    }
}

}  // namespace tamarindle

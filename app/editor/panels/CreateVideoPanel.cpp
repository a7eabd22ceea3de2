/*
 * Keeps a cover preview, a cover button and a shape picker in step with the editor model. User
 * actions only write to the model or call it; its change signals lead back to sync(), which
 * rereads the options, cover and error and pushes them into the widgets. The panel's layout sizes
 * only the outer area, which then places the painted box inside itself by hand, using boxSize().
 */
#include "app/editor/panels/CreateVideoPanel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/editor/panels/CanvasShape.h"
#include "app/shell/SymbolIcon.h"
#include "core/DisplayText.h"

namespace tamarindle {

// Black, then a busy indicator while the cover is previewed, else the cover
// fitted inside, else the add-picture symbol.
class CreateVideoPanel::CoverBox : public QWidget {
public:
    explicit CoverBox(QWidget* parent) : QWidget(parent), busy_(new QProgressBar(this)) {
        // An empty range makes the bar a busy indicator, with no percentage to report.
        busy_->setRange(0, 0);
        busy_->setTextVisible(false);
        busy_->setFixedWidth(48);
        busy_->hide();
    }

    // The cover is kept even while loading, though paintEvent() leaves it out until a later call
    // says loading is over. The accessible name follows the cover alone.
    void present(const QImage& cover, bool loading) {
        cover_ = cover;
        busy_->setVisible(loading);
        loading_ = loading;
        setAccessibleName(cover.isNull() ? tr("Choose a cover image") : tr("Cover image preview"));
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The bar is in no layout, so each resize centres it again. Its width is fixed, while its
        // height comes from the size hint.
        busy_->move((width() - busy_->width()) / 2, (height() - busy_->sizeHint().height()) / 2);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 12, 12);
        painter.setClipPath(clip);
        painter.fillRect(rect(), Qt::black);
        // Only the black ground is painted here; the busy bar is a child widget and draws itself
        // on top.
        if (loading_) return;
        if (!cover_.isNull()) {
            // A square cover of 1000 × 1000 in a box of 267 × 150 becomes 150 × 150 and starts at
            // x = 58, so the black ground shows as bars on both sides.
            const QSize fitted = cover_.size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                               fitted.height());
            painter.drawImage(target, cover_);
            return;
        }
        const QColor secondary = palette().color(QPalette::Disabled, QPalette::WindowText);
        const QPixmap symbol = symbolIcon("photo.badge.plus", secondary).pixmap(28, 28);
        painter.drawPixmap((width() - 28) / 2, (height() - 28) / 2, symbol);
    }

private:
    QProgressBar* busy_;
    QImage cover_;
    bool loading_ = false;
};

// Where the box stands: the preview's share of the column, 150 high at
// least; the box is centred in it, in the canvas's shape.
class CreateVideoPanel::CoverArea : public QWidget {
public:
    explicit CoverArea(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setBox(CoverBox* box) { box_ = box; }
    void setCanvas(std::int64_t width, std::int64_t height) {
        canvas_ = {width, height};
        placeBox();
    }

    // No width is asked for: the column decides it, and boxSize() lowers the box to suit. The
    // height keeps the layout from squeezing the area below the box's minimum.
    QSize sizeHint() const override { return {0, int(boxHeight)}; }
    QSize minimumSizeHint() const override { return {0, int(boxHeight)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeBox();
    }

private:
    void placeBox() {
        // A resize or a canvas change may come before setBox(), when there is nothing to place.
        if (!box_) return;
        // The area's height comes first and its width is the cap, the reverse of the usual order.
        const QSizeF size = boxSize(canvas_.first, canvas_.second, height(), width());
        const QSize rounded(int(std::lround(size.width())), int(std::lround(size.height())));
        box_->setGeometry(QRect(QPoint((width() - rounded.width()) / 2, (height() - rounded.height()) / 2), rounded));
    }

    CoverBox* box_ = nullptr;
    std::pair<std::int64_t, std::int64_t> canvas_{1920, 1080};
};

QWidget* CreateVideoPanel::coverBox() const { return box_; }

QSizeF CreateVideoPanel::boxSize(std::int64_t canvasWidth, std::int64_t canvasHeight, double height,
                                 double maxWidth) {
    // A canvas without a positive width and height counts as square, which also keeps the
    // divisions from meeting a zero.
    const double ratio = canvasWidth > 0 && canvasHeight > 0 ? double(canvasWidth) / double(canvasHeight) : 1;
    const double h = std::max(height, boxHeight);
    // For 1920 × 1080 at height 150 the width is about 266.7, which stands if the column has room.
    // With a maxWidth of 200 the result is 200 × 112.5, so the width limit wins over the minimum
    // height.
    if (h * ratio <= maxWidth) return {h * ratio, h};
    return {maxWidth, maxWidth / ratio};
}

bool CreateVideoPanel::createEnabled(bool loading, bool coverLoading, bool hasCover, bool hasError) {
    return !loading && !coverLoading && hasCover && !hasError;
}

CreateVideoPanel::CreateVideoPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Create Video"), parent), model_(&model) {
    content()->setSpacing(12);
    area_ = new CoverArea(this);
    box_ = new CoverBox(area_);
    area_->setBox(box_);
    // The box takes the height the window has beyond the panel's.
    content()->addWidget(area_, 1);

    choose_ = new QPushButton(this);
    choose_->setAutoDefault(false);
    choose_->setFixedHeight(24);
    content()->addWidget(choose_, 0, Qt::AlignHCenter);

    shape_ = new QComboBox(this);
    shape_->setAccessibleName(tr("Video shape"));
    shape_->setFixedSize(216, 24);
    // Items are added in the order of canvasShapes, because the handler below uses the item's
    // index to look up the shape. sync() uses the enum's value as the index, so the enum and the
    // array must keep the same order.
    for (const CanvasShape shape : canvasShapes)
        shape_->addItem(shape == CanvasShape::square ? tr("Square \u00b7 1:1") : canvasShapeTitle(shape));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new QLabel(tr("Video shape"), this));
    row->addWidget(shape_);
    row->addStretch();
    content()->addLayout(row);
    finishContent();

    connect(choose_, &QPushButton::clicked, this, [this] {
        if (model_) model_->chooseCover();
    });
    // The activated signal comes only from the user's choice, not from setCurrentIndex(), so a
    // refresh in sync() never writes a shape back to the model.
    connect(shape_, &QComboBox::activated, this, [this](int index) {
        if (model_ && index >= 0) writeCanvasShape(*model_, canvasShapes[std::size_t(index)]);
    });
    applyAndCancelThrough(model);
    // The message is set only when nothing is loading and there is no preview. With a preview
    // present, an error that already blocks the button is left as it is.
    setOnBlockedReturn([this] {
        if (model_ && !model_->loading() && !model_->coverLoading() && model_->coverPreview().isNull())
            model_->setError(tr("Choose a cover image for the video first."));
    });
    // The braced list deduces a single type, so a signal added here needs the same signature as
    // the others.
    for (auto changed : {&EditorModel::optionsChanged, &EditorModel::coverPreviewChanged,
                         &EditorModel::coverLoadingChanged, &EditorModel::loadingChanged, &EditorModel::errorChanged})
        connect(&model, changed, this, &CreateVideoPanel::sync);
    // The cover button has no text and the box no canvas from the options until this first call.
    sync();
}

void CreateVideoPanel::sync() {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    area_->setCanvas(options.canvasWidth, options.canvasHeight);
    box_->present(model_->coverPreview(), model_->coverLoading());
    // The button follows the cover in the options, while the box follows the preview image. The
    // two can differ, for instance while a newly chosen cover is still being previewed.
    if (options.cover) {
        choose_->setText(tr("Change Image…"));
        // Tooltips render rich text: the name is escaped.
        choose_->setToolTip(QString::fromStdString(displayText(options.cover->fileName())).toHtmlEscaped());
    } else {
        choose_->setText(tr("Choose Image…"));
        choose_->setToolTip(tr("Choose a cover image"));
    }
    {
        const QSignalBlocker quiet(shape_);
        shape_->setCurrentIndex(int(canvasShape(options.canvasWidth, options.canvasHeight)));
    }
    setError(model_->error());
    // It is the preview that counts as having a cover: a cover in the options whose preview is
    // null leaves the button off.
    primaryButton()->setEnabled(createEnabled(model_->loading(), model_->coverLoading(),
                                              !model_->coverPreview().isNull(), model_->error().has_value()));
}

}  // namespace tamarindle

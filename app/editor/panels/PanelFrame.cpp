#include "app/editor/panels/PanelFrame.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelControls.h"

namespace tamarindle {

namespace {

constexpr int kIdealWidth = 480;

}  // namespace

// The content column's scroll area. It asks for the column's whole height at
// the width it has (a wrapped text needs more lines when narrow), so that
// the window can fit the column, and asks again whenever the column changes.
// The column keeps that height plus the extra height at least: in a window
// too short for it, it scrolls rather than squeeze its preview, so nothing
// in it moves.
class PanelFrame::ContentScroll : public QScrollArea {
public:
    explicit ContentScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }

    void setExtraHeight(int extra) {
        if (extra == extra_) return;
        extra_ = extra;
        holdColumn();
    }

    QSize sizeHint() const override {
        const QWidget* column = widget();
        return column ? QSize(column->sizeHint().width(), naturalHeight()) : QScrollArea::sizeHint();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            holdColumn();
        }
        return QScrollArea::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (event->size().width() == event->oldSize().width()) return;
        updateGeometry();
        holdColumn();
    }

private:
    int naturalHeight() const {
        const QWidget* column = widget();
        const int width = isVisible() ? viewport()->width() : kIdealWidth;
        return column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
    }

    void holdColumn() {
        QWidget* column = widget();
        if (!column) return;
        column->setMinimumHeight(naturalHeight() + extra_);
        // Fits the column to the viewport again once its layout has
        // settled: grown to its new minimum, or scrolling.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    int extra_ = 0;
};

PanelFrame::PanelFrame(const QString& primaryTitle, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_ = new ContentScroll(this);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("content"));
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(16, 16, 16, 16);
    content_->setSpacing(0);
    scroll_->setWidget(column);
    outer->addWidget(scroll_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(49);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    barLayout->addStretch();
    primary_ = new QPushButton(primaryTitle, bar);
    primary_->setObjectName(QStringLiteral("primary"));
    // Drawn as the default button; the frame itself presses it on Return.
    primary_->setDefault(true);
    primary_->setAutoDefault(false);
    barLayout->addWidget(primary_);
    outer->addWidget(bar);

    errorLine_ = errorLabel(column);
    errorLine_->setContentsMargins(0, 8, 0, 0);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (leaveFieldOnEscape(this)) return;
        if (onCancel_) onCancel_();
    });
}

void PanelFrame::applyAndCancelThrough(EditorModel& model) {
    connect(primary_, &QPushButton::clicked, &model, &EditorModel::apply);
    setOnCancel([model = QPointer<EditorModel>(&model)] {
        if (model && model->onCancel()) model->onCancel()();
    });
}

void PanelFrame::finishContent() { content_->addWidget(errorLine_); }

QScrollArea* PanelFrame::contentScroll() const { return scroll_; }

void PanelFrame::setExtraHeight(int extra) { scroll_->setExtraHeight(std::max(extra, 0)); }

void PanelFrame::setError(const std::optional<QString>& error) {
    if (error) errorLine_->setText(*error);
    errorLine_->setVisible(error.has_value());
}

QSize PanelFrame::sizeHint() const { return {kIdealWidth, QWidget::sizeHint().height()}; }

void PanelFrame::keyPressEvent(QKeyEvent* event) {
    const bool blocked = !primary_->isEnabled();
    if (!pressOnReturn(event, primary_)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (blocked && onBlockedReturn_) onBlockedReturn_();
}

}  // namespace tamarindle

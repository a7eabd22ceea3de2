#include "app/editor/panels/PanelFrame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"

namespace tamarindle {

PanelFrame::PanelFrame(const QString& primaryTitle, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("content"));
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(16, 16, 16, 16);
    content_->setSpacing(0);
    outer->addWidget(column, 1);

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

    errorLine_ = new QLabel(column);
    errorLine_->setObjectName(QStringLiteral("error"));
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setWordWrap(true);
    errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont caption = errorLine_->font();
    caption.setPixelSize(12);
    errorLine_->setFont(caption);
    QPalette red = errorLine_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    errorLine_->setPalette(red);
    errorLine_->setContentsMargins(0, 8, 0, 0);
    errorLine_->hide();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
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

void PanelFrame::setError(const std::optional<QString>& error) {
    if (error) errorLine_->setText(*error);
    errorLine_->setVisible(error.has_value());
}

QSize PanelFrame::sizeHint() const { return {480, QWidget::sizeHint().height()}; }

void PanelFrame::keyPressEvent(QKeyEvent* event) {
    // Reaches here only when the focused control let the key through.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        if (primary_->isEnabled() && primary_->isVisible()) primary_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelFrame::growWindowToFit() {
    QTimer::singleShot(0, this, [this] {
        QWidget* top = window();
        if (top == this || !top->isVisible()) return;
        const int needed = top->minimumSizeHint().height();
        if (top->height() < needed) top->resize(top->width(), needed);
    });
}

}  // namespace tamarindle

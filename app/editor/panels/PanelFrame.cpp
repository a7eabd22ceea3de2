#include "app/editor/panels/PanelFrame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/panels/PanelControls.h"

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

    errorLine_ = errorLabel(column);
    errorLine_->setContentsMargins(0, 8, 0, 0);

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
    if (!pressOnReturn(event, primary_)) QWidget::keyPressEvent(event);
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

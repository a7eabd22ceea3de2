/*
 * Hosts the tool's panel and answers each change of the options: the error is cleared at once,
 * while a collage's layout is saved by a timer.
 */
#include "app/editor/ToolEditorView.h"

#include <cassert>

#include <QCoreApplication>
#include <QThread>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"

namespace tamarindle {

ToolEditorView::ToolEditorView(EditorModel& model, const PanelTable& table, QWidget* parent)
    : QWidget(parent), model_(&model), collageSave_(this) {
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a builder panel_ stays null and the view is empty.
    if (const auto build = table.builderFor(model.tool())) {
        panel_ = build(*this);
        layout->addWidget(panel_);
    }
    collageSave_.setObjectName(QStringLiteral("collageSave"));
    collageSave_.setSingleShot(true);
    collageSave_.setInterval(collageSaveMilliseconds);
    connect(&collageSave_, &QTimer::timeout, this, [this] {
        // The timer may fire after the model was closed or destroyed.
        if (model_ && !model_->isClosed()) model_->saveCollagePreferences();
    });
    // The model signals only real changes, and none before this connection.
    connect(&model, &EditorModel::optionsChanged, this, &ToolEditorView::optionsChanged);
}

void ToolEditorView::optionsChanged() {
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    model_->setError(std::nullopt);
    // Starting a running timer restarts it: changes at 0, 100 and 300 ms lead to one save at 700
    // ms.
    if (model_->tool() == ToolKind::createCollage) collageSave_.start();
}

}  // namespace tamarindle

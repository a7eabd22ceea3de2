/*
 * Turns what the user does to the split rows into calls on the model, and shows the model's answer
 * through sync(). Each handler writes to the model and leaves the widgets alone; the model's
 * signals then bring sync(), which refreshes the timeline, the playhead, the rows and the primary
 * button. The flag typing_ spans a run of keystrokes in a row: editRow() opens the model's gesture
 * at the first one, and finishTyping() must close it before another action touches the rows.
 */
#include "app/editor/panels/SplitVideoPanel.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlayheadRow.h"
#include "app/editor/panels/RowsBox.h"
#include "app/editor/panels/SplitTimeline.h"

namespace tamarindle {

SplitVideoPanel::State SplitVideoPanel::stateOf(const Inputs& inputs) {
    State state;
    // Splits cut between clips, so 3 rows make 4 clips; with no rows the button keeps the plain
    // title and stays disabled.
    state.primaryTitle = inputs.rows == 0 ? tr("Split Video") : tr("Create %n Clips", nullptr, inputs.rows + 1);
    state.message = inputs.validationMessage ? inputs.validationMessage : inputs.error;
    state.primaryEnabled = !inputs.loading && inputs.rows > 0 && !inputs.validationMessage && !inputs.error;
    return state;
}

SplitVideoPanel::SplitVideoPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Split Video"), parent), model_(&model) {
    timeline_ = new SplitTimeline(model, this);
    // The timeline, with its still, takes the height the window has beyond
    // the panel's.
    content()->addWidget(timeline_, 1);
    content()->addSpacing(10);

    playhead_ = new PlayheadRow(model, this);
    content()->addWidget(playhead_);
    content()->addSpacing(12);

    addSplit_ = symbolButton("scissors", tr("Add Split Here"), tr("Add Split Here"), this);
    content()->addWidget(addSplit_, 0, Qt::AlignLeft);
    content()->addSpacing(12);

    equalRow_ = new QWidget(this);
    auto* equal = new QHBoxLayout(equalRow_);
    equal->setContentsMargins(0, 0, 0, 0);
    equal->setSpacing(8);
    equalClips_ = new QSpinBox(equalRow_);
    equalClips_->setRange(2, 24);
    equalClips_->setSuffix(tr(" equal clips"));
    setSplits_ = new QPushButton(tr("Set Splits"), equalRow_);
    setSplits_->setAutoDefault(false);
    equal->addWidget(equalClips_);
    equal->addWidget(setSplits_);
    equal->addStretch();
    content()->addWidget(equalRow_);

    rowsBox_ = new RowsBox(this);
    content()->addWidget(rowsBox_);
    finishContent();

    connect(addSplit_, &QPushButton::clicked, this, [this] {
        // A click on a button need not take the focus from the field, so editingFinished may not
        // have come yet. Without this call the new split would fall into the undo step of the
        // typing.
        finishTyping();
        if (model_) model_->addSplitHere();
    });
    // Hands over the count alone; the rows wait for Set Splits, whose call takes no count and so
    // relies on the one given here.
    connect(equalClips_, &QSpinBox::valueChanged, this, [this](int count) {
        if (model_) model_->setEqualClips(count);
    });
    connect(setSplits_, &QPushButton::clicked, this, [this] {
        finishTyping();
        if (model_) model_->setEqualSplits();
    });
    // Any change of the rows (an undo too) is the way on from a failure.
    connect(&model, &EditorModel::splitRowsChanged, this, [this] {
        if (model_ && !model_->loading()) model_->setError(std::nullopt);
    });
    applyAndCancelThrough(model);
    // Return while the primary button is blocked explains itself only when rows are missing; a
    // validation message or an earlier error is already on show. The message set here is an error
    // like others, so the next change of the rows clears it.
    setOnBlockedReturn([this] {
        if (model_ && !model_->loading() && model_->splitRows().isEmpty())
            model_->setError(tr("Add at least one split: \u201cAdd Split Here\u201d or \u201cSet Splits\u201d."));
    });
    // Slots run in the order they were connected, so on a change of the rows the handler above has
    // dropped the old error before this sync() reads it.
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::errorChanged, &EditorModel::positionChanged,
                         &EditorModel::mediaChanged, &EditorModel::imageChanged, &EditorModel::timelineImagesChanged,
                         &EditorModel::splitRowsChanged, &EditorModel::equalClipsChanged})
        connect(&model, changed, this, &SplitVideoPanel::sync);
    sync();
}

SplitVideoPanel::~SplitVideoPanel() { finishTyping(); }

void SplitVideoPanel::finishTyping() {
    // The flag is cleared before the model is called, so the gesture ends once even if
    // editingFinished comes twice, as on Return and again when the focus leaves.
    if (std::exchange(typing_, false) && model_) model_->endOptionsGesture();
}

void SplitVideoPanel::sync() {
    if (!model_) return;
    timeline_->sync();
    playhead_->sync();
    addSplit_->setEnabled(model_->canAddSplitHere());
    equalRow_->setEnabled(!model_->loading() && !model_->loadFailed());
    {
        // Without the blocker, showing the model's count would write it back to the model through
        // valueChanged.
        const QSignalBlocker quiet(equalClips_);
        equalClips_->setValue(model_->equalClips());
    }
    equalClips_->setAccessibleName(tr("%n equal clips", nullptr, equalClips_->value()));
    syncRows();
    const State state = stateOf({.loading = model_->loading(),
                                 .rows = static_cast<int>(model_->splitRows().size()),
                                 .validationMessage = model_->splitValidationMessage(),
                                 .error = model_->error()});
    setError(state.message);
    primaryButton()->setText(state.primaryTitle);
    primaryButton()->setEnabled(state.primaryEnabled);
}

void SplitVideoPanel::syncRows() {
    const QStringList& texts = model_->splitRows();
    // Rows are rebuilt only when their count changes, so a field being typed
    // in keeps its focus and cursor.
    if (static_cast<std::size_t>(texts.size()) != rows_.size()) {
        // The field being typed in is about to go, so its gesture is closed here instead of
        // waiting for a signal from it.
        finishTyping();
        rowsBox_->clear();
        rows_.clear();
        for (int index = 0; index < texts.size(); ++index) {
            const int n = index + 1;
            auto* box = new QWidget(rowsBox_);
            box->setFixedHeight(22);
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* title = new QLabel(tr("Split %1").arg(n), box);
            QFont small = title->font();
            small.setPixelSize(13);
            title->setFont(small);
            title->setFixedWidth(52);
            auto* field = new QLineEdit(box);
            field->setPlaceholderText(tr("Seconds"));
            field->setAccessibleName(tr("Split %1 in seconds").arg(n));
            auto* unit = EditorTheme::secondaryLabel(13, box);
            unit->setText(tr("sec"));
            auto* preview = symbolButton("eye", tr("Preview split %1").arg(n), {}, box);
            auto* remove = symbolButton("trash", tr("Remove split %1").arg(n), {}, box);
            line->addWidget(title);
            line->addWidget(field, 1);
            line->addWidget(unit);
            line->addWidget(preview);
            line->addWidget(remove);
            // The index stays right for the life of the row, since a change in the number of rows
            // builds them all anew. textEdited comes from the user's typing and not from
            // setText(), so filling the field below writes nothing back.
            connect(field, &QLineEdit::textEdited, this, [this, index](const QString& text) { editRow(index, text); });
            connect(field, &QLineEdit::editingFinished, this, &SplitVideoPanel::finishTyping);
            connect(preview, &QPushButton::clicked, this, [this, index] { previewRow(index); });
            connect(remove, &QPushButton::clicked, this, [this, index] { removeRow(index); });
            rowsBox_->add(box);
            rows_.push_back({box, field, preview, remove});
        }
    }
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        QLineEdit* field = rows_[index].field;
        const QString& text = texts[static_cast<int>(index)];
        // A field being typed in holds what the user typed.
        if (field->hasFocus() || field->text() == text) continue;
        const QSignalBlocker quiet(field);
        field->setText(text);
    }
}

void SplitVideoPanel::writeRows(QStringList rows) {
    if (!model_) return;
    model_->setSplitRows(std::move(rows));
    model_->setError(std::nullopt);
}

void SplitVideoPanel::editRow(int index, const QString& text) {
    if (!model_ || index >= model_->splitRows().size()) return;
    // The gesture has to be open before the first write. Typing 1.5 makes three writes, for "1",
    // "1." and "1.5", but begins one gesture, since the second and third keystrokes find the flag
    // set.
    if (!std::exchange(typing_, true)) model_->beginOptionsGesture();
    QStringList rows = model_->splitRows();
    rows[index] = text;
    writeRows(std::move(rows));
}

void SplitVideoPanel::removeRow(int index) {
    // Comes before the index is tested and the list is copied, so that the removal stands as an
    // undo step of its own, apart from typing that was still open.
    finishTyping();
    if (!model_ || index >= model_->splitRows().size()) return;
    QStringList rows = model_->splitRows();
    rows.removeAt(index);
    writeRows(std::move(rows));
}

void SplitVideoPanel::previewRow(int index) {
    if (!model_ || index >= model_->splitRows().size()) return;
    // Text that does not parse as a time, such as a half typed row, loads nothing and leaves the
    // still as it is.
    if (const auto time = EditorModel::parseSplitTime(model_->splitRows()[index])) model_->loadFrame(*time);
}

}  // namespace tamarindle

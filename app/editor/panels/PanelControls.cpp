/*
 * Small helpers the editor's panels share: they build buttons, labels and rows, handle Return and
 * Escape, and tie pickers and buttons to the model. Widgets are created under the parent passed
 * in, which then owns them. Handlers that run later hold the model through a QPointer and do
 * nothing once it is gone, so a widget may outlive the model.
 */
#include "app/editor/panels/PanelControls.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/EditorTheme.h"
#include "app/shell/SymbolIcon.h"
#include "core/MediaDetails.h"

namespace tamarindle {

// A frame rate of 25 gives 0.04 seconds; a rate of zero or below is treated like missing details,
// which also avoids dividing by zero.
double frameStepSeconds(const std::optional<MediaDetails>& media) {
    return media && media->frameRate > 0 ? 1.0 / media->frameRate : 1.0 / 30;
}

void stepFramesOnClick(QPushButton* previous, QPushButton* next, EditorModel& model) {
    const auto stepOn = [&model](QPushButton* button, int direction) {
        // The button is the context as well as the sender, so the connection ends with it.
        QObject::connect(button, &QPushButton::clicked, button, [model = QPointer<EditorModel>(&model), direction] {
            if (model) model->stepFrames(direction);
        });
    };
    stepOn(previous, -1);
    stepOn(next, 1);
}

QPushButton* symbolButton(std::string_view symbol, const QString& accessibleName, const QString& title,
                          QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    setSymbol(button, symbol);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(accessibleName);
    // With a title the name needs no tooltip; an icon alone explains itself through one.
    button->setToolTip(title.isEmpty() ? accessibleName : QString());
    // In a dialog, an auto-default button with the focus would take Return for itself.
    button->setAutoDefault(false);
    return button;
}

void setSymbol(QPushButton* button, std::string_view symbol) { button->setIcon(symbolIcon(symbol)); }

QWidget* loadingIndicator(const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Together with the stretch at the end, this centres the bar and its title vertically.
    layout->addStretch();
    auto* bar = new QProgressBar(box);
    // No range: the platform's busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setAccessibleName(title);
    layout->addWidget(bar);
    auto* label = EditorTheme::secondaryLabel(12, box);
    label->setText(title);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    layout->addStretch();
    return box;
}

QLabel* timeLabel(int pixelSize, QWidget* parent) {
    auto* label = EditorTheme::secondaryLabel(pixelSize, parent);
    // Digits of equal width keep a running time from shifting sideways. This font replaces the
    // label's own, so the size has to be set again.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error"));
    // Keeps characters in a message, such as angle brackets in a file name, from being read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont caption = label->font();
    caption.setPixelSize(12);
    label->setFont(caption);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    label->setPalette(red);
    label->hide();
    return label;
}

bool pressOnReturn(QKeyEvent* event, QPushButton* button) {
    // Enter on the number pad carries the keypad modifier, so that one is masked out; Shift+Return
    // still counts as another key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || !plain) return false;
    if (button->isEnabled() && button->isVisible()) button->click();
    event->accept();
    return true;
}

bool leaveFieldOnEscape(QWidget* panel) {
    QWidget* focused = QApplication::focusWidget();
    // A widget is not its own ancestor, so once the panel itself has the focus this returns false
    // and a second Escape is left to the panel.
    if (!focused || !panel->isAncestorOf(focused)) return false;
    const auto* line = qobject_cast<QLineEdit*>(focused);
    const bool typing = (line && !line->isReadOnly()) || qobject_cast<QAbstractSpinBox*>(focused);
    if (!typing) return false;
    // Losing the focus is what makes a line edit or spin box finish its editing.
    panel->setFocus(Qt::ShortcutFocusReason);
    return true;
}

QString capitalised(const char* value) {
    QString text = QString::fromLatin1(value);
    // An empty text has no first character to index.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!label.isEmpty()) layout->addWidget(new QLabel(label, row));
    control->setParent(row);
    if (!label.isEmpty()) control->setAccessibleName(label);
    layout->addWidget(control);
    // Takes up the spare width, so the control is not stretched.
    layout->addStretch();
    return row;
}

// The member pointer lets one function serve any string option. The signal also fires when code
// changes the index, so code that merely shows the model's value should go through
// selectQuietly().
void writeChoices(QComboBox* picker, EditorModel& model, std::string ToolOptions::*field) {
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker,
                     [picker, field, model = QPointer<EditorModel>(&model)](int index) {
                         // The index is -1 when nothing is selected, as after the picker is
                         // cleared, and there is no item data to write.
                         if (model && index >= 0)
                             model->writeOption(field, picker->itemData(index).toString().toStdString());
                     });
}

void selectQuietly(QComboBox* picker, int index) {
    // Blocks the picker's signals until the function returns, so the handler from writeChoices()
    // does not write the value back.
    const QSignalBlocker quiet(picker);
    picker->setCurrentIndex(index);
}

void queueSilenceDetection(QObject* context, EditorModel& model) {
    // If the context is destroyed before the queued call is delivered, Qt drops the call.
    QMetaObject::invokeMethod(
        context,
        [model = QPointer<EditorModel>(&model)] {
            // Checked when the call runs, not when it is queued, since the model may be closed or
            // destroyed in between.
            if (model && !model->isClosed()) model->detectSilence();
        },
        Qt::QueuedConnection);
}

}  // namespace tamarindle

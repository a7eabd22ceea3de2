#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

class QComboBox;
class QKeyEvent;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace tamarindle {

class EditorModel;
struct MediaDetails;
struct ToolOptions;

// One frame of the media in seconds: 1/frame rate, 1/30 without details.
double frameStepSeconds(const std::optional<MediaDetails>& media);

// Steps the model's playhead one frame back or forward on each click.
void stepFramesOnClick(QPushButton* previous, QPushButton* next, EditorModel& model);

// A button showing a symbol and, when given, a title; an icon-only button is
// named by `accessibleName` for screen readers.
QPushButton* symbolButton(std::string_view symbol, const QString& accessibleName, const QString& title = {},
                          QWidget* parent = nullptr);
void setSymbol(QPushButton* button, std::string_view symbol);

// A busy indicator with its title below, in place of a preview that has not
// loaded.
QWidget* loadingIndicator(const QString& title, QWidget* parent = nullptr);

// Times in the system's fixed-pitch font, `pixelSize` high, in the secondary
// text colour.
QLabel* timeLabel(int pixelSize, QWidget* parent = nullptr);

// The panels' error text: caption size, red, selectable, plain text, hidden
// until there is an error.
QLabel* errorLabel(QWidget* parent);

// A panel's default action: a plain Return or Enter that the focused control
// let through presses the button while it is enabled and shown, and goes no
// further even when it is not. False for any other key.
bool pressOnReturn(QKeyEvent* event, QPushButton* button);
// Escape in a field being typed in (a line edit or a spin box inside the
// panel) leaves it, committing what was typed, and gives the keys back to
// the panel: true then. Otherwise false, and Escape is the panel's to act on.
bool leaveFieldOnEscape(QWidget* panel);

// A choice's stored value as a picker shows it: "grid" reads "Grid".
QString capitalised(const char* value);

// A row of the control at its natural size with its label, when given,
// beside it; the label names the control for screen readers. The row
// becomes the control's parent.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent);

// Writes the item data of each choice the user makes in the picker into
// that field of the model's options.
void writeChoices(QComboBox* picker, EditorModel& model, std::string ToolOptions::*field);
// Selects the item without signalling the choice.
void selectQuietly(QComboBox* picker, int index);

// Runs the model's silence detection once the current event is done: an
// undo step signals its change while the undo stack runs it, and a
// detection's own writes pushed then would land above that step.
void queueSilenceDetection(QObject* context, EditorModel& model);

}  // namespace tamarindle

#pragma once

#include <functional>
#include <vector>

#include <QButtonGroup>
#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

class QBoxLayout;
class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace tamarindle {

// What the settings panes are made of: grouped forms of sections, captions
// and warnings, and pickers that write a preference only when the user
// chooses an option, never when a pane shows a value it was told of.

// One option of a picker: the text it shows and the value it stores.
template <typename T>
struct PickerOption {
    QString text;
    T value;

    friend bool operator==(const PickerOption&, const PickerOption&) = default;
};

template <typename T>
using PickerOptions = std::vector<PickerOption<T>>;

// The index of the option that stores the value, -1 when none does.
template <typename T>
int optionIndex(const PickerOptions<T>& options, const T& value) {
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return static_cast<int>(i);
    return -1;
}

// A pop-up menu of the options; `write` gets the value of the option the
// user chooses (activated), even when it is the one shown.
template <typename T>
QComboBox* makePopUpPicker(const PickerOptions<T>& options, std::function<void(const T&)> write) {
    auto* box = new QComboBox;
    for (const auto& option : options) box->addItem(option.text);
    QObject::connect(box, &QComboBox::activated, box, [options, write = std::move(write)](int index) {
        if (index >= 0 && index < static_cast<int>(options.size())) write(options[index].value);
    });
    return box;
}

template <typename T>
void showOption(QComboBox& box, const PickerOptions<T>& options, const T& value) {
    const QSignalBlocker blocker(box);
    box.setCurrentIndex(optionIndex(options, value));
}

// Exclusive buttons, one per option and identified by its index, added to
// `row`: radio buttons, or checkable push buttons side by side as one
// segmented control. The group belongs to `owner`. `write` gets the clicked
// option's value (idClicked).
enum class ChoiceStyle { radioGroup, segmented };
QButtonGroup* makeChoiceButtons(QObject& owner, QBoxLayout& row, const QStringList& texts, ChoiceStyle style,
                                std::function<void(int)> clicked);

template <typename T>
QButtonGroup* makeChoiceButtons(QObject& owner, QBoxLayout& row, const PickerOptions<T>& options,
                                ChoiceStyle style, std::function<void(const T&)> write) {
    QStringList texts;
    for (const auto& option : options) texts << option.text;
    return makeChoiceButtons(owner, row, texts, style, [options, write = std::move(write)](int index) {
        if (index >= 0 && index < static_cast<int>(options.size())) write(options[index].value);
    });
}

// Checks the button of the value; none when no option stores it.
void showChoice(QButtonGroup& group, int index);
template <typename T>
void showOption(QButtonGroup& group, const PickerOptions<T>& options, const T& value) {
    showChoice(group, optionIndex(options, value));
}

// Small text in the secondary colour, wrapped, as under a section.
QLabel* makeCaption(const QString& text);
// The warning triangle and small text, both orange.
QWidget* makeWarning(const QString& text);

// A pane's grouped form: sections one under the other, each a group box
// with an optional header, its rows, and an optional caption under it.
class SettingsForm {
public:
    struct Section {
        QGroupBox* box;
        QFormLayout* rows;
        // Null without a footer.
        QLabel* footer;
    };

    // Lays the pane out as the form.
    explicit SettingsForm(QWidget& pane);

    Section addSection(const QString& header = {}, const QString& footer = {});
    // A row of widgets in a section, centred vertically, with flexible
    // space where a null widget stands.
    static QBoxLayout* addRow(const Section& section, std::initializer_list<QWidget*> widgets);

private:
    QVBoxLayout* column_;
};

}  // namespace tamarindle

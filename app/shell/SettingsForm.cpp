/*
 * Builds the pieces a settings pane is laid out from: captions, warnings, groups of choice
 * buttons, and a form that stacks boxes in one column. A form takes over the pane's layout when
 * constructed; adding a section returns its box, row layout and caption, and rows go in through
 * that value, so the form itself keeps only the column. A user's click reaches the caller through
 * the group's idClicked, while a value shown by the program changes the buttons with the group's
 * signals blocked.
 */
#include "app/shell/SettingsForm.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// Readable on light and dark backgrounds.
const QColor warningColor(0xd0, 0x6c, 0x00);

// Scales the application's default font, so that 10 points become 8.5.
QFont captionFont() {
    QFont font;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

}  // namespace

QButtonGroup* makeChoiceButtons(QObject& owner, QBoxLayout& row, const QStringList& texts, ChoiceStyle style,
                                std::function<void(int)> clicked) {
    auto* group = new QButtonGroup(&owner);
    group->setExclusive(true);
    if (style == ChoiceStyle::segmented) row.setSpacing(0);
    for (int i = 0; i < texts.size(); ++i) {
        QAbstractButton* button = nullptr;
        if (style == ChoiceStyle::radioGroup) {
            button = new QRadioButton(texts[i]);
        } else {
            button = new QPushButton(texts[i]);
            button->setCheckable(true);
            button->setMinimumWidth(button->sizeHint().width() + 16);
        }
        // The id is the option's index: idClicked hands it to the callback and showChoice() looks
        // the button up by it.
        group->addButton(button, i);
        row.addWidget(button);
    }
    if (style == ChoiceStyle::segmented) row.addStretch(1);
    // setChecked() does not emit idClicked, so showing a value never writes it back.
    QObject::connect(group, &QButtonGroup::idClicked, group, std::move(clicked));
    return group;
}

void showChoice(QButtonGroup& group, int index) {
    const QSignalBlocker blocker(group);
    // An index of -1, for a value no option stores, matches no id, as ids start at 0, and goes on
    // to the clearing below.
    if (QAbstractButton* button = group.button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; nothing checked needs
    // the rule lifted for a moment.
    group.setExclusive(false);
    for (QAbstractButton* button : group.buttons()) {
        const QSignalBlocker buttonBlocker(button);
        button->setChecked(false);
    }
    // Turning the rule back on checks nothing by itself: the group stays empty until a click or
    // the next value shown.
    group.setExclusive(true);
}

QLabel* makeCaption(const QString& text) {
    auto* label = new QLabel(text);
    // Text with angle brackets is shown as it stands, not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* makeWarning(const QString& text) {
    auto* warning = new QWidget;
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    const int side = QFontMetrics(captionFont()).height();
    icon->setPixmap(symbolIcon("exclamationmark.triangle", warningColor).pixmap(QSize(side, side)));
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, warningColor);
    // The colour set above holds for the disabled state too, so that state needs its own, or a
    // dimmed pane would keep a full orange warning.
    QColor dimmed = warningColor;
    dimmed.setAlphaF(0.5f);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    label->setPalette(palette);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    warning->setAccessibleName(text);
    return warning;
}

SettingsForm::SettingsForm(QWidget& pane) : column_(new QVBoxLayout(&pane)) {
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(6);
    // Sections go above it: space the pane is given beyond its content
    // stays at the bottom.
    column_->addStretch(1);
}

SettingsForm::Section SettingsForm::addSection(const QString& header, const QString& footer) {
    // Before the closing stretch.
    int at = column_->count() - 1;
    // With the closing stretch alone the position is 0 and no gap goes in; after a first section
    // without a footer the count is 2, so the next gets its gap at 1 and its box at 2.
    if (at > 0) column_->insertSpacing(at++, 10);
    auto* box = new QGroupBox(header);
    auto* rows = new QFormLayout(box);
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    column_->insertWidget(at++, box);
    QLabel* caption = nullptr;
    if (!footer.isEmpty()) {
        caption = makeCaption(footer);
        caption->setContentsMargins(4, 0, 4, 0);
        column_->insertWidget(at, caption);
    }
    return {box, rows, caption};
}

QBoxLayout* SettingsForm::addRow(const Section& section, std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets) {
        if (widget)
            row->addWidget(widget, 0, Qt::AlignVCenter);
        else
            row->addStretch(1);
    }
    // Added without a label, the row spans both columns of the form.
    section.rows->addRow(row);
    return row;
}

}  // namespace tamarindle

/*
 * Checks the frame around a tool's controls by itself, with plain Qt widgets as content and no
 * editor model. Content is added first, then finishContent() is called, then the frame is shown.
 * One test follows Return from a focused control to the primary button, the other follows an error
 * from setError() to the visible line.
 */
#include "app/editor/panels/PanelFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "tests/app/editor/EditorFakes.h"

namespace tamarindle {
namespace {

// Return reaches the primary button only after the focused control has
// committed what was typed, and never while the button is disabled.
TEST(PanelFrame, ReturnPressesThePrimaryButtonWithTheValueJustTyped) {
    PanelFrame frame(QStringLiteral("Apply"));
    auto* field = new QLineEdit;
    auto* spin = new QSpinBox;
    auto* check = new QCheckBox(QStringLiteral("Option"));
    frame.content()->addWidget(field);
    frame.content()->addWidget(spin);
    frame.content()->addWidget(check);
    frame.finishContent();
    QString committed;
    int committedSpin = 0;
    QObject::connect(field, &QLineEdit::editingFinished, [&] { committed = field->text(); });
    QObject::connect(spin, &QSpinBox::editingFinished, [&] { committedSpin = spin->value(); });
    // Each press copies what the two handlers above have stored by then. A press that came before
    // the commit would record the old text or number.
    std::vector<std::pair<QString, int>> presses;
    QObject::connect(frame.primaryButton(), &QPushButton::clicked,
                     [&] { presses.emplace_back(committed, committedSpin); });
    frame.show();
    test::settle();

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("1.5"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].first, "1.5");

    spin->setFocus();
    // Selecting everything makes the typed 7 replace the starting 0.
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("7"));
    // The keypad's Enter is a different key code from Return and has to press the button as well.
    QTest::keyClick(spin, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[1].second, 7);

    // A check box has no text to commit, yet Return on it must still count as a press, the third.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_EQ(presses.size(), 3u);

    frame.primaryButton()->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(presses.size(), 3u);
}

TEST(PanelFrame, TheErrorLineIsPlainSelectableTextAtTheEnd) {
    PanelFrame frame(QStringLiteral("Apply"));
    frame.content()->addWidget(new QLineEdit);
    frame.finishContent();
    // A child of a hidden window reports itself as not visible, so the frame has to be shown
    // before the visibility checks mean anything.
    frame.show();
    EXPECT_GE(frame.minimumWidth(), 400);
    EXPECT_EQ(frame.sizeHint().width(), 480);
    EXPECT_FALSE(frame.errorLine()->isVisible());
    // A label left to detect its format would render these tags as bold, so the test pins plain
    // text.
    frame.setError(QStringLiteral("<b>not bold</b>"));
    EXPECT_TRUE(frame.errorLine()->isVisible());
    EXPECT_EQ(frame.errorLine()->textFormat(), Qt::PlainText);
    EXPECT_EQ(frame.content()->indexOf(frame.errorLine()), frame.content()->count() - 1);
    frame.setError(std::nullopt);
    EXPECT_FALSE(frame.errorLine()->isVisible());
}

}  // namespace
}  // namespace tamarindle

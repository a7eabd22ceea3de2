/*
 * Builds a small panel with a header and two alternative bodies, the shortcut rows and a paused
 * caption, of which one shows at a time. The constructor makes both once; a change in one of the
 * three preferences it listens to then runs refresh, which rewrites the key caps, swaps the bodies
 * and renews the accessible name. That name comes from text, which reads the caps' labels, so the
 * caps have to be set before it is called.
 */
#include "app/mainwindow/GestureHint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/jobs/Preferences.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

// A modifier combination drawn as a key cap: bold small text on a rounded
// plate of the view background.
class KeyCap : public QLabel {
public:
    KeyCap() {
        setTextFormat(Qt::PlainText);
        setFont(textFont(font(), TextStyle::caption, QFont::Bold));
        setContentsMargins(5, 1, 5, 1);
        // The plate fills the whole widget, so a fixed size policy keeps it as small as the text
        // and its margins.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(plate, palette().color(QPalette::Base));
        // Two painters cannot be active on one widget, so this one ends before QLabel opens its
        // own to draw the text over the plate.
        painter.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

// The members are made without a parent. Adding them to the layouts below gives them one, and with
// it an owner that deletes them.
GestureHint::GestureHint(Preferences& preferences, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      shortcuts_(new QWidget),
      conversionKeys_(new KeyCap),
      toolsKeys_(new KeyCap),
      paused_(secondaryCaption(tr("Paused"))) {
    auto* icon = new QLabel;
    const QFont headerFont = textFont(font(), TextStyle::caption, QFont::DemiBold);
    const int side = QFontMetrics(headerFont).height();
    icon->setPixmap(symbolIcon("hand.draw").pixmap(side, side));
    auto* title = new QLabel(tr("Drag Gesture"));
    title->setFont(headerFont);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);

    // The rows live in a widget of their own so that refresh can show or hide all four cells in
    // one call.
    auto* rows = new QGridLayout(shortcuts_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(6);
    rows->addWidget(conversionKeys_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    rows->addWidget(secondaryCaption(tr("Convert")), 0, 1);
    rows->addWidget(toolsKeys_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    rows->addWidget(secondaryCaption(tr("Tools")), 1, 1);
    rows->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addLayout(header);
    layout->addWidget(shortcuts_);
    layout->addWidget(paused_);

    connect(&preferences_, &Preferences::gestureEnabledChanged, this, &GestureHint::refresh);
    connect(&preferences_, &Preferences::conversionModifierChanged, this, &GestureHint::refresh);
    connect(&preferences_, &Preferences::toolsModifierChanged, this, &GestureHint::refresh);
    // The signals report later changes; this call fills in the state at the start.
    refresh();
}

QString GestureHint::text() const {
    QStringList parts{tr("Drag Gesture")};
    // With caps reading Shift and Alt+Shift this gives "Drag Gesture, Shift Convert, Alt+Shift
    // Tools"; with the gesture off it gives "Drag Gesture, Paused".
    if (preferences_.gestureEnabled())
        parts << conversionKeys_->text() + QLatin1Char(' ') + tr("Convert")
              << toolsKeys_->text() + QLatin1Char(' ') + tr("Tools");
    else
        parts << paused_->text();
    return parts.join(QStringLiteral(", "));
}

void GestureHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(plate, quaternary(palette(), 0.6));
}

void GestureHint::refresh() {
    const bool enabled = preferences_.gestureEnabled();
    conversionKeys_->setText(Preferences::shortcutSymbols(preferences_.conversionModifier()));
    toolsKeys_->setText(Preferences::shortcutSymbols(preferences_.toolsModifier()));
    // A hidden widget takes no room in the layout, so the caption and the rows stand in the same
    // place by turns.
    shortcuts_->setVisible(enabled);
    paused_->setVisible(!enabled);
    // One element for assistive technology, reading the whole hint.
    setAccessibleName(text());
}

}  // namespace tamarindle

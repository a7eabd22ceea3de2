/*
 * Builds the welcome tour as a window-modal dialog of fixed size: three pages in a slider above a
 * footer with dots and two buttons. OnboardingPages holds the page index; a button changes it
 * first, and showPage then brings the slider, the buttons and the dots into line. Shortcut names
 * and switches are read from Preferences and read again on its signals, so a change made elsewhere
 * shows here too. finish, reached from the last page's button, records the tour as completed.
 */
#include "app/mainwindow/OnboardingView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/jobs/Preferences.h"
#include "app/mainwindow/CentredColumn.h"
#include "app/mainwindow/GestureDemo.h"
#include "app/mainwindow/PageSlider.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/Brand.h"
#include "app/shell/PetalMark.h"
#include "app/shell/SettingsForm.h"
#include "app/shell/SymbolIcon.h"
#include "platform/desktop/PortalSetting.h"

namespace tamarindle {

namespace {

constexpr int kTextWidth = 420;
constexpr int kStepsWidth = 400;
constexpr int kFormWidth = 440;
constexpr int kDotSide = 7;
constexpr int kBadgeSide = 22;

// The page dots: the current page's in the accent colour, the others faint.
class PageDots : public QWidget {
public:
    explicit PageDots(const OnboardingPages& pages) : pages_(pages) {
        // Three dots of 7 pixels with two gaps of 6 make 33. paintEvent uses the same gap, placing
        // the dots at 0, 13 and 26, so the two must change together.
        setFixedSize(OnboardingPages::count * kDotSide + (OnboardingPages::count - 1) * 6, kDotSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < OnboardingPages::count; ++i) {
            QColor faint = secondaryTextColour(palette());
            // Scales the colour's own opacity instead of replacing it: 0.5 becomes 0.15.
            faint.setAlphaF(faint.alphaF() * 0.3f);
            painter.setBrush(i == pages_.page() ? accent(palette(), 1) : faint);
            painter.drawEllipse(QRectF(i * (kDotSide + 6), 0, kDotSide, kDotSide));
        }
    }

private:
    // A reference and not a copy: each paint reads the current index, so a page change needs
    // nothing but an update of this widget.
    const OnboardingPages& pages_;
};

// A step's number in white on an accent circle.
class StepBadge : public QLabel {
public:
    explicit StepBadge(int number) : QLabel(QString::number(number)) {
        setFixedSize(kBadgeSide, kBadgeSide);
        setAlignment(Qt::AlignCenter);
        setFont(textFont(font(), TextStyle::callout, QFont::Bold));
        // A label draws its text in the WindowText colour, so changing that one entry is enough to
        // make the number white.
        QPalette white = palette();
        white.setColor(QPalette::WindowText, Qt::white);
        setPalette(white);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel opens its own, since a widget takes
            // only one active painter at a time. The circle comes first so that the number lands
            // on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent(palette(), 1));
            painter.drawEllipse(QRectF(rect()));
        }
        QLabel::paintEvent(event);
    }
};

QLabel* makeText(const QString& text, const QFont& font, bool secondary = false) {
    auto* label = new QLabel(text);
    // Plain text keeps a name or translation with angle brackets from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (secondary) setSecondaryText(*label);
    return label;
}

QVBoxLayout* pageLayout(QWidget* page, int spacing, int padding) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // Half of the vertical centring: each page adds the matching stretch after its last widget,
    // and without that one its content would sink to the bottom.
    layout->addStretch(1);
    return layout;
}

void showChecked(QCheckBox& box, bool checked) {
    // A value that comes from the settings is shown without signals, so no listener takes it for a
    // new choice.
    const QSignalBlocker blocker(box);
    box.setChecked(checked);
}

}  // namespace

OnboardingView::OnboardingView(Preferences& preferences, ReduceMotion& reduceMotion, QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      reduceMotion_(reduceMotion),
      slider_(new PageSlider),
      dots_(new PageDots(pages_)),
      back_(new QPushButton(tr("Back"))),
      primary_(new QPushButton) {
    setWindowTitle(OnboardingPages::welcomeTitle(Brand::appName()));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);

    // The order is the meaning of the page index: 0 welcome, 1 wheel, 2 tray. These calls also
    // create the step labels and the two check boxes, which showWheelSteps and showSwitches use,
    // so they have to come before both.
    slider_->addPage(makeWelcomePage());
    slider_->addPage(makeWheelPage());
    slider_->addPage(makeTrayPage());

    // Return presses the primary button wherever the focus is: no other
    // button takes it.
    back_->setAutoDefault(false);
    primary_->setAutoDefault(false);
    primary_->setDefault(true);
    primary_->setMinimumWidth(110);
    // Prominent: filled with the accent.
    QPalette prominent = primary_->palette();
    prominent.setColor(QPalette::Button, accent(prominent, 1));
    // The text colour changes with the fill, as the usual button text might not be readable on the
    // accent.
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    primary_->setPalette(prominent);
    connect(back_, &QPushButton::clicked, this, &OnboardingView::goBack);
    connect(primary_, &QPushButton::clicked, this, &OnboardingView::advance);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addWidget(dots_);
    footer->addStretch(1);
    footer->addWidget(back_);
    footer->addWidget(primary_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(slider_, 1);
    layout->addWidget(divider);
    layout->addLayout(footer);

    // Either shortcut's change rewrites the steps, since one sentence names both keys.
    for (const auto changed : {&Preferences::conversionModifierChanged, &Preferences::toolsModifierChanged})
        connect(&preferences_, changed, this, &OnboardingView::showWheelSteps);
    for (const auto changed : {&Preferences::launchAtLoginChanged, &Preferences::notifyWhenDoneChanged})
        connect(&preferences_, changed, this, &OnboardingView::showSwitches);
    // The signals above report later changes only, so the first texts, switch states and page are
    // filled in by hand.
    showWheelSteps();
    showSwitches();
    showPage(true);
}

// The index must be that of an added page, 0 to 2.
QWidget& OnboardingView::pageWidget(int index) const { return *slider_->page(index); }

QWidget* OnboardingView::makeWelcomePage() {
    auto* page = new QWidget;
    auto* layout = pageLayout(page, 16, 28);
    layout->addWidget(new PetalMark(112), 0, Qt::AlignHCenter);
    layout->addWidget(makeText(OnboardingPages::welcomeTitle(Brand::appName()), scaledFont(font(), 2.0, QFont::Bold)));
    layout->addWidget(makeText(Brand::tagline(), textFont(font(), TextStyle::title2), true));
    layout->addWidget(centredColumn(makeText(OnboardingPages::welcomeText(), font(), true), kTextWidth));
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingView::makeWheelPage() {
    auto* page = new QWidget;
    auto* layout = pageLayout(page, 18, 24);
    demo_ = new GestureDemo(reduceMotion_);
    layout->addWidget(demo_, 0, Qt::AlignHCenter);
    layout->addWidget(makeText(OnboardingPages::wheelTitle(), textFont(font(), TextStyle::title, QFont::Bold)));

    auto* steps = new QWidget;
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(10);
    // The labels stay empty here: their words depend on the chosen shortcuts, and showWheelSteps
    // writes them now and after each change.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // Badges count from 1 and are aligned to the top, so the number stays beside the first
        // line when a step wraps.
        row->addWidget(new StepBadge(static_cast<int>(i) + 1), 0, Qt::AlignTop);
        steps_[i] = new QLabel;
        steps_[i]->setTextFormat(Qt::PlainText);
        steps_[i]->setWordWrap(true);
        row->addWidget(steps_[i], 1);
        stepsLayout->addLayout(row);
    }
    layout->addWidget(centredColumn(steps, kStepsWidth));
    // The two hints stand together, as one paragraph.
    auto* hints = new QWidget;
    auto* hintsLayout = new QVBoxLayout(hints);
    hintsLayout->setContentsMargins(0, 0, 0, 0);
    hintsLayout->setSpacing(2);
    const QFont caption = textFont(font(), TextStyle::caption);
    hintsLayout->addWidget(makeText(OnboardingPages::wheelCancelHint(), caption, true));
    hintsLayout->addWidget(makeText(OnboardingPages::wheelCopyHint(), caption, true));
    layout->addWidget(centredColumn(hints, kTextWidth));
    layout->addStretch(1);
    return page;
}

QWidget* OnboardingView::makeTrayPage() {
    auto* page = new QWidget;
    auto* layout = pageLayout(page, 18, 24);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon("menubar.arrow.up.rectangle", accent(palette(), 1)).pixmap(44, 44));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(makeText(OnboardingPages::trayTitle(), textFont(font(), TextStyle::title, QFont::Bold)));
    layout->addWidget(centredColumn(makeText(OnboardingPages::trayText(Brand::appName()), font(), true), kTextWidth));

    auto* form = new QWidget;
    SettingsForm settings(*form);
    const auto section = settings.addSection();
    // The boxes are made without a state; showSwitches sets it once all the pages exist.
    openAtLogin_ = new QCheckBox(OnboardingPages::openAtLoginTitle());
    openAtLogin_->setObjectName(QStringLiteral("openAtLogin"));
    notify_ = new QCheckBox(OnboardingPages::notifyTitle());
    notify_->setObjectName(QStringLiteral("notifyWhenDone"));
    section.rows->addRow(openAtLogin_);
    section.rows->addRow(notify_);
    layout->addWidget(centredColumn(form, kFormWidth));
    layout->addStretch(1);

    // The login item is read again after the change, so the switch shows
    // what the system reports, not where it was clicked.
    connect(openAtLogin_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setLaunchAtLogin(on); });
    connect(notify_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setNotifyWhenDone(on); });
    return page;
}

void OnboardingView::showWheelSteps() {
    const auto texts = OnboardingPages::wheelSteps(preferences_.conversionModifier(), preferences_.toolsModifier());
    // Goes by the number of labels, so there must be a text for each of them.
    for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i]->setText(texts[i]);
}

void OnboardingView::showSwitches() {
    showChecked(*openAtLogin_, preferences_.launchAtLogin());
    showChecked(*notify_, preferences_.notifyWhenDone());
}

void OnboardingView::goBack() {
    // The index moves before showPage reads it; false tells the slider that the way is backwards.
    pages_.goBack();
    showPage(false);
}

void OnboardingView::advance() {
    // True means the last page was already showing: the index has not moved and there is no page
    // to turn to.
    if (pages_.advance()) {
        finish();
        return;
    }
    showPage(true);
}

void OnboardingView::finish() {
    // Stored before accept, whose finished signal makes the main window drop its request, so the
    // setting is already in place when listeners hear of the end.
    preferences_.setHasCompletedOnboarding(true);
    accept();
}

void OnboardingView::showPage(bool forward) {
    // The page slides only in a visible dialog and while motion is not reduced, so the
    // constructor's call puts the first page up at once. The motion setting is asked at every
    // turn, and a change during the tour counts from the next page on.
    slider_->showPage(pages_.page(), forward, isVisible() && !reduceMotion_.isOn());
    back_->setVisible(pages_.showsBack());
    primary_->setText(pages_.primaryTitle());
    // The dots get no signal when the index changes, so they are told to paint again.
    dots_->update();
}

}  // namespace tamarindle

/*
 * Shows a job's QR results in a window of their own, found again through a map keyed by the job's
 * id. install registers showFor as the opener, and showFor brings back the open window or builds a
 * new one. Signals from the job lead to rebuild, which replaces the whole content from a fresh
 * model. A change in the copy state leads only to updateCopyLabels, which keeps the widgets and
 * alters their texts. Windows and clipboard are used on the main thread.
 */
#include "app/mainwindow/QrResultsDialog.h"

#include <cassert>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "app/jobs/Job.h"
#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/ShowWithoutActivating.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/mainwindow/WrappingTextView.h"
#include "app/shell/SymbolIcon.h"
#include "app/shell/WindowPresence.h"

namespace tamarindle {

namespace {

// Checks in debug builds only: with NDEBUG defined the assert compiles to nothing.
void assertMainThread() { assert(QThread::currentThread() == qApp->thread()); }

// The QPointer turns null when its dialog is destroyed, so a lookup before the entry is erased
// gives null and no dangling pointer.
std::map<Uuid, QPointer<QrResultsDialog>>& windows() {
    static std::map<Uuid, QPointer<QrResultsDialog>> open;
    return open;
}

// A tooltip that shows untrusted text as it is: escaped inside rich text,
// since Qt guesses plain text from the absence of tags.
QString literalToolTip(const QString& text) {
    // The pre style keeps line breaks and runs of spaces, which rich text would otherwise fold
    // into single spaces.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// A result's rounded plate.
class Card : public QFrame {
public:
    Card() { setObjectName(QStringLiteral("qrCard")); }

protected:
    // Does not call QFrame's painting, so the plate is all that is drawn. The palette is read at
    // each paint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(quaternary(palette(), 0.5));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

}  // namespace

// Quiet means that the job has just ended and no window of the program has the focus: a new window
// then opens without being activated, and an open one stays as it is. In other cases the window is
// raised and activated. The dialog has no parent and deletes itself once finished, so a caller
// must not delete it or rely on a bare pointer to it.
QrResultsDialog* QrResultsDialog::showFor(const std::shared_ptr<Job>& job, const Track& track,
                                          QRResultsWindow::Request request) {
    assertMainThread();
    // The user's typing in another program stays there.
    const bool quietly = request == QRResultsWindow::Request::jobEnded && !QGuiApplication::focusWindow();
    if (QrResultsDialog* open = of(*job)) {
        if (quietly) return open;
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new QrResultsDialog(job);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Escape, Close and the title bar's button all end in finished().
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The id is copied because destroyed is emitted from QObject's destructor, when the dialog's
    // own members, job_ among them, are already gone.
    connect(dialog, &QObject::destroyed, qApp, [id = job->id()] { windows().erase(id); });
    windows()[job->id()] = dialog;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog->move(frame.topLeft());
    }
    if (quietly) {
        showWithoutActivating(*dialog);
    } else {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    // Reached for a new window only; one that was already open is not tracked a second time.
    if (track) track(dialog);
    return dialog;
}

QrResultsDialog* QrResultsDialog::of(const Job& job) {
    const auto found = windows().find(job.id());
    return found == windows().end() ? nullptr : found->second.data();
}

void QrResultsDialog::install() {
    QRResultsWindow::setOpener([](const std::shared_ptr<Job>& job, QRResultsWindow::Request request) {
        // As showFor decides it: quietly at the job's end while no window of
        // the program has the focus.
        const auto onSwitch = request == QRResultsWindow::Request::jobEnded && !QGuiApplication::focusWindow()
                                  ? WindowPresence::OnSwitch::leaveFocus
                                  : WindowPresence::OnSwitch::bringForward;
        // onSwitch is worked out before showFor runs: once shown, the new window may have the
        // focus itself, and the same test would give the other answer.
        showFor(job, [onSwitch](QWidget* window) { WindowPresence::shared().track(window, onSwitch); }, request);
    });
}

QrResultsDialog::QrResultsDialog(std::shared_ptr<Job> job, QWidget* parent)
    : QDialog(parent),
      job_(std::move(job)),
      copyState_([this](std::chrono::milliseconds delay, CopyState::Task task) {
          // With the dialog as context, a task still waiting is dropped when the dialog goes.
          QTimer::singleShot(delay, this, std::move(task));
      }),
      content_(new QVBoxLayout),
      copyAll_(new QPushButton) {
    assertMainThread();
    setObjectName(QStringLiteral("qrResults"));
    setWindowTitle(QrResultsModel::windowTitle(*job_));
    setSizeGripEnabled(false);
    setFixedWidth(contentWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the width for wrapped text the same, however much content
    // there is.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(160);
    scroll->setMaximumHeight(480);
    auto* inner = new QWidget;
    inner->setLayout(content_);
    content_->setContentsMargins(16, 16, 16, 16);
    content_->setSpacing(10);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    auto* close = new QPushButton(tr("Close"));
    // Buttons in a dialog are auto-default, and one with the focus would take Return from Copy
    // All.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(close);
    bar->addStretch(1);
    copyAll_->setObjectName(QStringLiteral("copyAll"));
    copyAll_->setDefault(true);
    connect(copyAll_, &QPushButton::clicked, this, &QrResultsDialog::copyAll);
    bar->addWidget(copyAll_);
    layout->addLayout(bar);

    // Only the labels are refreshed here. A rebuild would delete the very button whose click is
    // still being handled, along with the text its lambda holds.
    copyState_.onChange = [this] { updateCopyLabels(); };
    for (const auto signal : {&Job::stateChanged, &Job::qrChanged, &Job::failuresChanged})
        connect(job_.get(), signal, this, &QrResultsDialog::rebuild);
    // Needs content_ and copyAll_ in place, and gives the Copy All button its first text.
    rebuild();
    // Leaves the scroll area about 260 pixels at first, within its bounds of 160 and 480: the
    // outer layout has no margins or spacing, so the rest goes to the divider and the bar.
    resize(contentWidth, 260 + bar->sizeHint().height() + divider->sizeHint().height());
}

// Null for an id without a card. The pointer holds only until the next rebuild, which deletes the
// buttons.
QPushButton* QrResultsDialog::copyButton(const Uuid& result) const {
    const auto found = copyButtons_.find(result);
    return found == copyButtons_.end() ? nullptr : found->second;
}

void QrResultsDialog::copy(const QString& text, std::optional<Uuid> result) {
    assertMainThread();
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // No id means that everything was copied and not a single card.
    copyState_.copied(std::move(result));
}

void QrResultsDialog::copyAll() { copy(QrResultsModel::allText(*job_), std::nullopt); }

void QrResultsDialog::rebuild() {
    // The copy state goes into the model too, so the labels stay right when a job signal replaces
    // the buttons shortly after a copy.
    model_ = QrResultsModel::from(*job_, copyState_);
    // Emptied before the widgets are deleted, so the map is not left with pointers to dead
    // buttons.
    copyButtons_.clear();
    // Deleting a widget takes its children along. The stretch at the end has no widget, and
    // deleting null does nothing.
    while (QLayoutItem* item = content_->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    // This line and the cards are decided separately, so results can stand below it while the scan
    // goes on.
    if (model_.scanning) {
        auto* scanning = new QWidget;
        auto* line = new QHBoxLayout(scanning);
        line->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QProgressBar;
        // A range of 0 to 0 makes the bar a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumSize(80, 6);
        line->addWidget(bar);
        auto* label = new QLabel(tr("Scanning for QR codes…"));
        label->setObjectName(QStringLiteral("scanning"));
        line->addWidget(label, 1);
        content_->addWidget(scanning);
    }

    for (const QrResultsModel::Card& result : model_.cards) {
        auto* card = new Card;
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(12, 12, 12, 12);
        stack->setSpacing(8);
        auto* header = new QHBoxLayout;
        auto* title = new ElidedLabel(result.title);
        title->setObjectName(QStringLiteral("cardTitle"));
        title->setFont(textFont(font(), TextStyle::caption, QFont::DemiBold));
        setSecondaryText(*title);
        title->setToolTip(literalToolTip(result.source));
        header->addWidget(title, 1);
        auto* copyButton = new QPushButton(result.copyLabel);
        copyButton->setAutoDefault(false);
        copyButton->setAccessibleName(result.copyAccessibleName);
        // Text and id are captured by value, since model_, which result refers to, is replaced at
        // each label update.
        connect(copyButton, &QPushButton::clicked, this,
                [this, text = result.text, id = result.id] { copy(text, id); });
        copyButtons_[result.id] = copyButton;
        header->addWidget(copyButton);
        stack->addLayout(header);
        auto* text = new WrappingTextView(result.text);
        text->setObjectName(QStringLiteral("qrText"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font has a size of its own; this matches it to the dialog's text.
        mono.setPointSizeF(font().pointSizeF());
        text->setFont(mono);
        stack->addWidget(text);
        content_->addWidget(card);
    }

    if (model_.noneFound) content_->addWidget(new EmptyStateWidget("qrcode", tr("No QR Codes Found"), QString()));

    const QColor red(0xd9, 0x30, 0x25);
    for (const QString& failure : model_.failures) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const QFont callout = textFont(font(), TextStyle::callout);
        // The icon is as tall as one line of text, and its top alignment keeps it beside the first
        // line of a message that wraps.
        const int side = QFontMetrics(callout).height();
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon("exclamationmark.triangle", red).pixmap(QSize(side, side), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(failure);
        text->setObjectName(QStringLiteral("failure"));
        // Without this the label would guess the format, and a message with tags in it could be
        // shown as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(callout);
        QPalette colours = text->palette();
        colours.setColor(QPalette::WindowText, red);
        text->setPalette(colours);
        line->addWidget(text, 1);
        content_->addWidget(row);
    }
    // Takes up the spare height, so a few cards stay together at the top.
    content_->addStretch(1);
    updateCopyLabels();
}

void QrResultsDialog::updateCopyLabels() {
    model_ = QrResultsModel::from(*job_, copyState_);
    // Buttons are matched by id and not by position; a card that has no button yet is passed over
    // until a rebuild makes one.
    for (const QrResultsModel::Card& card : model_.cards)
        if (QPushButton* button = copyButton(card.id)) button->setText(card.copyLabel);
    copyAll_->setText(model_.copyAllLabel);
    copyAll_->setEnabled(model_.copyAllEnabled);
}

}  // namespace tamarindle

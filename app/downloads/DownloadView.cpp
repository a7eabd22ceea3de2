/*
 * Builds the download form and keeps it in step with its model. Input travels from a widget
 * through an action into the model and comes back through the model's signals to the show
 * functions, which write the widgets; an action therefore doesn't touch the widgets itself.
 * Changes of the link, the job and the job's state all end in showJobState, the one place that
 * enables the sections and swaps the Download and Cancel buttons. Separately, showing the view and
 * layout requests of its content lead to fitWindow, which grows the window.
 */
#include "app/downloads/DownloadView.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/downloads/DownloadModel.h"
#include "app/jobs/Job.h"
#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SettingsForm.h"
#include "app/shell/SymbolIcon.h"
#include "core/ConversionFailure.h"
#include "engines/download/DownloadLink.h"

namespace tamarindle {

namespace {

constexpr int kStatusIconSide = 14;
const QColor kErrorColour(0xc0, 0x1c, 0x28);

// Plain text keeps any markup in the string literal. The label has no parent yet; the layout it is
// added to gives it one, and with it an owner.
QLabel* makeLabel(const QString& text, TextStyle style) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(label->font(), style));
    return label;
}

// Passing the section to the constructor installs the column as its layout. The margins are zero
// because the form's outer stack already sets the distance to the edges.
QVBoxLayout* makeSection(QWidget* section, int spacing) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QLabel* makeIconLabel(int side) {
    auto* icon = new QLabel;
    icon->setFixedSize(side, side);
    return icon;
}

QPixmap symbolPixmap(std::string_view name, int side, std::optional<QColor> colour = std::nullopt) {
    return symbolIcon(name, colour).pixmap(side, side);
}

// Built on the first call, so the labels are translated then and kept for later calls. The
// picker's construction and showFormat use the same list, which keeps the buttons and the values
// they stand for matched.
const PickerOptions<DownloadFormat>& formatOptions() {
    static const PickerOptions<DownloadFormat> options{
        {DownloadView::tr("MP3 · Audio"), DownloadFormat::mp3},
        {DownloadView::tr("MP4 · Video"), DownloadFormat::mp4},
    };
    return options;
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

// Example with characters 10 pixels wide, a width of 105 and a text of 300: the first budget, 210,
// leaves 21 characters, of which 10 fit the first line and 11 (110 pixels) are too many for the
// second. The budget drops by 5 to 205, which leaves 20 characters, and 10 and 10 fit. A text that
// fits the budget whole is split without being elided.
QString twoLineMiddleElided(const QString& text, const QFontMetrics& metrics, int width) {
    width = std::max(width, 1);
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Two lines hold a little less than twice the width, since a line breaks
    // between characters: the budget shrinks until the rest fits the second.
    for (int budget = 2 * width; budget > 0; budget -= std::max(metrics.averageCharWidth() / 2, 1)) {
        const QString fitted = metrics.elidedText(text, Qt::ElideMiddle, budget);
        // Starts at one so that the first line gets a character even when the width is less than
        // that character needs.
        int split = 1;
        while (split < fitted.size() && metrics.horizontalAdvance(fitted.left(split + 1)) <= width) ++split;
        const QString rest = fitted.mid(split);
        if (metrics.horizontalAdvance(rest) <= width)
            return rest.isEmpty() ? fitted : fitted.left(split) + QChar::LineSeparator + rest;
    }
    // Reached when no budget gave two fitting lines, as can happen at very small widths; a single
    // elided line is the fallback.
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

// The order matters: all widgets are created first, then the signals are connected, then the show
// functions run. Those reach across sections (showFormat writes the Download button, showLink ends
// in the button row), so none may run before the whole form exists.
DownloadView::DownloadView(DownloadModel& model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("downloadView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    // The content follows the viewport's width. With the horizontal bar off as well, labels have
    // to wrap or be elided to fit, and only the height can overflow.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    content_ = new QWidget;
    scroll_->setWidget(content_);
    // Every change of the content's layout asks whether it still fits.
    content_->installEventFilter(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(22);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* mark = makeIconLabel(38);
    mark->setPixmap(symbolPixmap("arrow.down.circle.fill", 38, palette().color(QPalette::Highlight)));
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(tr("Save video. Keep the audio."));
    title->setFont(textFont(title->font(), TextStyle::title2, QFont::DemiBold));
    titles->addWidget(title);
    auto* sites = makeLabel(tr("YouTube · X · TikTok · Instagram"), TextStyle::callout);
    setSecondaryText(*sites);
    titles->addWidget(sites);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    // Link.
    linkSection_ = new QWidget;
    auto* link = makeSection(linkSection_, 7);
    link->addWidget(makeLabel(tr("Video link"), TextStyle::headline));
    auto* linkRow = new QHBoxLayout;
    linkField_ = new QLineEdit;
    linkField_->setPlaceholderText(tr("https://…"));
    linkField_->setAccessibleName(tr("Video link"));
    linkRow->addWidget(linkField_, 1);
    pasteButton_ = new QPushButton(tr("Paste"));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Return could then
    // press one of them. The form's other buttons are set the same way.
    pasteButton_->setAutoDefault(false);
    linkRow->addWidget(pasteButton_);
    link->addLayout(linkRow);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    linkStatusIcon_ = makeIconLabel(kStatusIconSide);
    statusRow->addWidget(linkStatusIcon_, 0, Qt::AlignVCenter);
    linkStatusText_ = secondaryCaption(QString());
    statusRow->addWidget(linkStatusText_, 1);
    link->addLayout(statusRow);
    stack->addWidget(linkSection_);

    // Format.
    formatSection_ = new QWidget;
    auto* format = makeSection(formatSection_, 9);
    auto* pickerRow = new QHBoxLayout;
    auto* saveAs = new QLabel(tr("Save as"));
    pickerRow->addWidget(saveAs);
    pickerRow->addSpacing(8);
    auto* segments = new QHBoxLayout;
    // A click only writes the model. The description and the Download button's text follow through
    // formatChanged, which stays silent when the chosen format is already set.
    formatPicker_ = makeChoiceButtons<DownloadFormat>(*this, *segments, formatOptions(), ChoiceStyle::segmented,
                                                      [this](const DownloadFormat& value) { model_.setFormat(value); });
    pickerRow->addLayout(segments);
    pickerRow->addStretch(1);
    format->addLayout(pickerRow);
    formatDescription_ = secondaryCaption(QString());
    formatDescription_->setWordWrap(true);
    format->addWidget(formatDescription_);
    stack->addWidget(formatSection_);

    // Folder.
    folderSection_ = new QWidget;
    auto* folder = makeSection(folderSection_, 8);
    folder->addWidget(makeLabel(tr("Save to"), TextStyle::headline));
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    auto* folderIcon = makeIconLabel(16);
    folderIcon->setPixmap(symbolPixmap("folder", 16));
    folderRow->addWidget(folderIcon, 0, Qt::AlignVCenter);
    folderName_ = new QLabel;
    folderName_->setTextFormat(Qt::PlainText);
    // Without a small minimum the label's own text would set the narrowest width of the form, and
    // a long folder name could never be cut. The path label below needs the same.
    folderName_->setMinimumWidth(1);
    folderName_->installEventFilter(this);
    folderRow->addWidget(folderName_, 1);
    chooseButton_ = new QPushButton(tr("Choose…"));
    chooseButton_->setAutoDefault(false);
    folderRow->addWidget(chooseButton_);
    folder->addLayout(folderRow);
    folderPath_ = secondaryCaption(QString());
    folderPath_->setMinimumWidth(1);
    folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    folderPath_->installEventFilter(this);
    folder->addWidget(folderPath_);
    stack->addWidget(folderSection_);

    // Error line.
    errorLine_ = new QWidget;
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    auto* errorIcon = makeIconLabel(16);
    errorIcon->setPixmap(symbolPixmap("exclamationmark.circle", 16, kErrorColour));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    errorText_ = makeLabel(QString(), TextStyle::callout);
    errorText_->setWordWrap(true);
    QPalette red = errorText_->palette();
    red.setColor(QPalette::WindowText, kErrorColour);
    errorText_->setPalette(red);
    errorRow->addWidget(errorText_, 1);
    stack->addWidget(errorLine_);

    // The job, under a divider.
    jobArea_ = new QVBoxLayout;
    // The area stays in the stack for the view's lifetime; showJob adds a job's row under the
    // divider and deletes it again.
    jobArea_->setSpacing(12);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    jobDivider_ = divider;
    jobArea_->addWidget(jobDivider_);
    stack->addLayout(jobArea_);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    activityButton_ = new QPushButton(tr("Activity"));
    activityButton_->setAutoDefault(false);
    buttons->addWidget(activityButton_);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel Download"));
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    // Never a default button: Return in the link field starts on its own,
    // and one key press must queue one job.
    downloadButton_ = new QPushButton;
    downloadButton_->setAutoDefault(false);
    downloadButton_->setObjectName(QStringLiteral("downloadButton"));
    // The prominent button: in the accent colour while it can be pressed.
    QFont strong = downloadButton_->font();
    strong.setWeight(QFont::DemiBold);
    downloadButton_->setFont(strong);
    QPalette accent = downloadButton_->palette();
    // The disabled group is left out, so the button falls back to its ordinary look while the link
    // is blank.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        accent.setColor(group, QPalette::Button, accent.color(group, QPalette::Highlight));
        accent.setColor(group, QPalette::ButtonText, accent.color(group, QPalette::HighlightedText));
    }
    downloadButton_->setPalette(accent);
    buttons->addWidget(downloadButton_);
    stack->addLayout(buttons);

    footnote_ = secondaryCaption(
        tr("Public videos only; live streams and sign-in-required videos aren’t supported. For multi-video posts, "
           "the first item is saved. The link is sent directly to its platform."));
    footnote_->setWordWrap(true);
    stack->addWidget(footnote_);
    stack->addStretch(1);

    // textEdited reports the user's typing but not setText, so showLink can write the field
    // without the change coming back here.
    connect(linkField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setLink(text); });
    connect(linkField_, &QLineEdit::returnPressed, this, &DownloadView::submitFromField);
    connect(pasteButton_, &QPushButton::clicked, this, &DownloadView::pasteLink);
    connect(chooseButton_, &QPushButton::clicked, this, &DownloadView::chooseFolder);
    connect(activityButton_, &QPushButton::clicked, this, [this] { services_.showActivity(); });
    connect(cancelButton_, &QPushButton::clicked, this, &DownloadView::cancelDownload);
    connect(downloadButton_, &QPushButton::clicked, this, &DownloadView::startDownload);

    connect(&model_, &DownloadModel::linkChanged, this, [this] {
        // Any edit of the link, typed, pasted or filled in, clears a message.
        model_.setError(std::nullopt);
        showLink();
    });
    connect(&model_, &DownloadModel::formatChanged, this, &DownloadView::showFormat);
    connect(&model_, &DownloadModel::folderChanged, this, &DownloadView::showFolder);
    connect(&model_, &DownloadModel::errorChanged, this, &DownloadView::showError);
    connect(&model_, &DownloadModel::jobChanged, this, &DownloadView::showJob);

    // Signals tell only of later changes, and the model may already hold a link, a folder or a job
    // when the view is made.
    showLink();
    showFormat();
    showFolder();
    showError();
    showJob();
}

// Paths cross between the file system's bytes and Qt's text through decodeName and encodeName. Qt
// returns an empty string for a cancelled dialog, which becomes no value here.
std::optional<FileUrl> DownloadView::standardFolderChooser(QWidget* parent, const QString& title,
                                                           const FileUrl& start) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, QFile::decodeName(start.native().c_str()),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return FileUrl(std::filesystem::path(QFile::encodeName(chosen).toStdString()));
}

// Does nothing when there is no main window port to ask.
void DownloadView::showMainWindowActivity() {
    if (MainWindowPort* window = MainWindowPort::shared()) window->show(MainSection::activity);
}

void DownloadView::submitFromField() {
    if (model_.isJobActive()) return;
    model_.start();
}

// Goes through the model rather than the field: linkChanged clears the message, and showLink then
// puts the text into the field. An empty clipboard leaves the link as it is.
void DownloadView::pasteLink() {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty()) return;
    model_.setLink(text);
}

// A cancelled dialog keeps the present folder.
void DownloadView::chooseFolder() {
    if (const auto chosen = services_.chooseFolder(window(), tr("Choose Download Folder"), model_.folder()))
        model_.setFolder(*chosen);
}

// Can be called without the button, so it checks for itself what the button's visibility and
// enabled state express.
void DownloadView::startDownload() {
    if (model_.isJobActive() || isBlank(model_.link())) return;
    model_.start();
}

void DownloadView::cancelDownload() { model_.cancelDownload(); }

void DownloadView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    linkField_->setFocus(Qt::OtherFocusReason);
    // Layout requests that came while the view was hidden had no effect, since fitWindow returns
    // early then; this call makes up for them.
    fitWindow();
}

void DownloadView::keyPressEvent(QKeyEvent* event) {
    // Return elsewhere in the form starts like the Download button; the
    // link field's own Return has started already and reaches here too.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && focusWidget() != linkField_) {
        // The button is hidden while the job is active and disabled for a blank link, so its state
        // decides whether Return may start. The event is accepted either way and doesn't travel on
        // to the parent.
        if (downloadButton_->isVisible() && downloadButton_->isEnabled()) downloadButton_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Only observes: the base class's answer is returned, so the watched widgets still handle their
// events.
bool DownloadView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == folderPath_ || watched == folderName_) && event->type() == QEvent::Resize) elideFolder();
    // Once the layout has settled (it handles the request itself first).
    if (watched == content_ && event->type() == QEvent::LayoutRequest && !fitPending_) {
        // Several requests before the timer fires share one call of fitWindow. The flag is cleared
        // before that call, so a request caused by the resize itself can schedule another pass.
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            fitPending_ = false;
            fitWindow();
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Only ever grows the window, so a height the user chose isn't taken back when a message
// disappears. Maximized and full-screen windows are left alone.
void DownloadView::fitWindow() {
    QWidget* top = window();
    if (!isVisible() || top->isMaximized() || top->isFullScreen()) return;
    const QLayout* layout = content_->layout();
    const int width = scroll_->viewport()->width();
    // Wrapped labels make the height depend on the width, so it is asked for at the viewport's
    // present width; the plain size hint serves a layout without that dependency.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    const int shortBy = needed - scroll_->viewport()->height();
    if (shortBy <= 0) return;
    // Example: content needing 620 in a viewport of 500 is short by 120, so a window of 560 asks
    // for 680. On a screen with 700 available and a frame of 40 the limit is 660, and the form
    // scrolls for the rest.
    int height = top->height() + shortBy;
    // Beyond the screen's room the form scrolls instead.
    if (const QScreen* screen = top->screen())
        height = std::min(height, screen->availableGeometry().height() - (top->frameGeometry().height() - top->height()));
    // The screen's limit can lie below the present height; the test keeps that from shrinking the
    // window.
    if (height > top->height()) top->resize(top->width(), height);
}

void DownloadView::showLink() {
    // Setting the text moves the cursor to the end and clears the undo history, so the field is
    // left alone when it already holds the link, as it does while the user types.
    if (linkField_->text() != model_.link()) linkField_->setText(model_.link());
    std::optional<DownloadLink> parsed;
    // A link that can't be parsed is normal during typing, so the exception just leaves the result
    // empty and the hint is shown. The error line is filled when a start is refused.
    try {
        parsed = DownloadLink::parsing(model_.link().toStdString());
    } catch (const ConversionFailure&) {
    }
    if (parsed) {
        linkStatusIcon_->setPixmap(symbolPixmap("checkmark.circle", kStatusIconSide, secondaryTextColour(palette())));
        linkStatusIcon_->show();
        linkStatusText_->setText(tr("%1 video").arg(QString::fromStdString(parsed->platform)));
    } else {
        linkStatusIcon_->hide();
        linkStatusText_->setText(tr("Paste a direct video, Short, Reel or post link."));
    }
    // The link also decides whether the Download button is enabled.
    showJobState();
}

void DownloadView::showFormat() {
    const DownloadFormat format = model_.format();
    showOption(*formatPicker_, formatOptions(), format);
    formatDescription_->setText(format == DownloadFormat::mp4
                                    ? tr("Video up to 1080p, saved as H.264 MP4 for playback on your computer.")
                                    : tr("High-quality MP3 audio, ready for your music library or editor."));
    downloadButton_->setText(tr("Download %1").arg(QString::fromLatin1(format.displayName().data(),
                                                                      static_cast<int>(format.displayName().size()))));
}

// The tooltips carry the whole path because the labels may show only part of it.
void DownloadView::showFolder() {
    const QString path = QString::fromStdString(model_.folder().displayPath());
    folderName_->setToolTip(path.toHtmlEscaped());
    folderPath_->setToolTip(path.toHtmlEscaped());
    elideFolder();
}

// Cuts from the model's full name and path, not from the labels' present text, so a wider label
// gets back what a narrow one had lost.
void DownloadView::elideFolder() {
    const FileUrl& folder = model_.folder();
    folderName_->setText(folderName_->fontMetrics().elidedText(QString::fromStdString(folder.displayName()),
                                                               Qt::ElideMiddle, std::max(folderName_->width(), 1)));
    folderPath_->setText(twoLineMiddleElided(QString::fromStdString(folder.displayPath()), folderPath_->fontMetrics(),
                                             folderPath_->width()));
}

void DownloadView::showError() {
    const auto& error = model_.error();
    errorText_->setText(error.value_or(QString()));
    // Hiding the whole line, icon included, takes it out of the layout, so no gap remains without
    // a message.
    errorLine_->setVisible(error.has_value());
}

void DownloadView::showJob() {
    // The previous job may still be alive elsewhere; its state changes must no longer reach this
    // view. On the first call the connection is empty and this has no effect.
    disconnect(jobState_);
    // Deleting the row also takes it out of the layout and, through the QPointer, sets the member
    // to null, which is what jobRow reports when no new job follows.
    delete jobRow_;
    const auto& job = model_.job();
    jobDivider_->setVisible(job != nullptr);
    if (job) {
        jobRow_ = JobRowFactory::make(job);
        jobArea_->addWidget(jobRow_);
        jobState_ = connect(job.get(), &Job::stateChanged, this, &DownloadView::showJobState);
    }
    showJobState();
}

// Runs for changes of the link, of the job and of the job's state. A finished job counts as
// inactive, so the form can be edited again while that job's row stays in place until the model's
// job is replaced or cleared.
void DownloadView::showJobState() {
    const bool active = model_.isJobActive();
    for (QWidget* section : {linkSection_, formatSection_, folderSection_}) section->setEnabled(!active);
    cancelButton_->setVisible(active);
    downloadButton_->setVisible(!active);
    // Checks only for a blank link. A malformed one keeps the button enabled, so pressing it
    // brings up the parser's message.
    downloadButton_->setEnabled(!isBlank(model_.link()));
}

}  // namespace tamarindle

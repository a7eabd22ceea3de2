/*
 * Shows one file at a time from the coordinator's list: a picture, a PDF page, text, a player, or
 * a name with an Open button. Choosing an item or a page ends in load(), which gives media to the
 * player and the rest to decode() on a worker thread. The result is queued back to the main
 * thread, where apply() puts it on its page of the stack. Each load raises generation_, and an
 * answer carrying an older number is dropped, so slow work cannot replace a newer file. Closing
 * the window cancels the decode and releases the player.
 */
#include "app/mainwindow/QuickPreviewWindow.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/EditorPlayer.h"
#include "app/editor/ThumbnailImage.h"
#include "app/mainwindow/FileIcon.h"
#include "app/mainwindow/OpenFile.h"
#include "app/mainwindow/PlainVideoPreview.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"
#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/document/DocumentEngine.h"
#include "entry/client/EngineClient.h"

namespace tamarindle {

// The decoded picture, fitted inside the view and centred; never enlarged.
class FitImageView : public QWidget {
public:
    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal ratio = devicePixelRatioF();
        // Dividing by the ratio gives one image pixel per device pixel. At ratio 2, a 3000×2000
        // picture asks for 1500×1000 and is scaled down to 720×480 in a 720×500 view, while a
        // 200×100 one stays at 100×50.
        QSizeF size = QSizeF(image_.size()) / ratio;
        if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

// An audio or video file in its player, paused on the first frame, with
// play/pause and a position slider. The picture is on screen while the file
// loads, with the loading text over it: the player holds a video back until
// the picture's view has drawn once.
class MediaPreview : public QWidget {
public:
    // Both callbacks are set by the owner and may be left empty. onFailed can run inside
    // setFile(), when the player's constructor throws, as well as later from the player's signal.
    std::function<void(const QString& message)> onFailed;
    std::function<void()> onLoaded;

    MediaPreview()
        : view_(new PlainVideoPreview), loading_(new QLabel(QuickPreviewWindow::tr("Loading…"))),
          playPause_(new QToolButton), position_(new QSlider(Qt::Horizontal)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        picture_ = new QGridLayout;
        // The view and the label share one grid cell, so they overlap, with the label on top
        // because it is added second.
        picture_->addWidget(view_, 0, 0);
        picture_->addWidget(loading_, 0, 0, Qt::AlignCenter);
        loading_->setObjectName(QStringLiteral("mediaLoading"));
        // Light on the view's black.
        QPalette light = loading_->palette();
        light.setColor(QPalette::WindowText, QColor(235, 235, 235));
        loading_->setPalette(light);
        layout->addLayout(picture_, 1);
        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(12, 8, 12, 8);
        playPause_->setObjectName(QStringLiteral("playPause"));
        playPause_->setAutoRaise(true);
        // Without focus on the button or the slider, Space and the arrow keys reach the window's
        // keyPressEvent() instead of pressing the one or moving the other.
        playPause_->setFocusPolicy(Qt::NoFocus);
        position_->setObjectName(QStringLiteral("position"));
        position_->setFocusPolicy(Qt::NoFocus);
        position_->setRange(0, sliderSteps);
        controls->addWidget(playPause_);
        controls->addWidget(position_, 1);
        layout->addLayout(controls);
        connect(playPause_, &QToolButton::clicked, this, [this] { setPlaying(!playing_); });
        // sliderMoved comes from dragging, not from the setValue() calls below, so following
        // playback does not cause seeks. Step 250 of 1000 in a 60 second file seeks to 15 seconds.
        // The duration may not be finite, and then a drag does nothing.
        connect(position_, &QSlider::sliderMoved, this, [this](int value) {
            if (player_ && std::isfinite(player_->duration()))
                player_->seek(player_->duration() * value / sliderSteps, nullptr);
        });
        showPlaying();
    }

    void setFile(const FileUrl& file, ToolKind tool) {
        // The earlier player goes first, so if the new one cannot be made, player_ is left null
        // rather than pointing at the previous file.
        stop();
        // A video's frames and textures are megabytes each: mapped one by
        // one, each goes back to the system as it is freed, instead of
        // staying with the allocator (which would raise its threshold to
        // their size after the first).
        static const bool largeAllocationsMapped = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
        (void)largeAllocationsMapped;
        loading_->show();
        try {
            player_ = std::make_shared<EditorPlayer>(file, tool);
        } catch (const std::runtime_error& error) {
            if (onFailed) onFailed(QString::fromStdString(error.what()));
            return;
        }
        connect(player_.get(), &MpvPlayer::loaded, this, [this] {
            loading_->hide();
            position_->setValue(0);
            if (onLoaded) onLoaded();
        });
        connect(player_.get(), &MpvPlayer::failed, this, [this](const QString& message) {
            if (onFailed) onFailed(message);
        });
        // Moves the slider with playback: 15 seconds of 60 gives step 250. It keeps off while the
        // user holds the slider, which would otherwise be pulled from under the pointer, and a
        // zero or non-finite length is skipped before the division.
        tick_ = player_->addPeriodicObserver(0.1, [this](double time) {
            const double length = player_->duration();
            if (!position_->isSliderDown() && std::isfinite(length) && length > 0 && std::isfinite(time))
                position_->setValue(static_cast<int>(std::lround(time / length * sliderSteps)));
        });
        // The view gets the player after the handlers are connected, so a load or failure set off
        // by handing it over finds them in place.
        view_->setPlayer(player_);
    }

    void stop() {
        // Pausing has to come first, while player_ is still set.
        setPlaying(false);
        // The player is shared, so another holder may keep it alive past this point. An observer
        // left on it would then run with player_ already null and dereference it.
        if (player_) player_->removePeriodicObserver(tick_);
        view_->setPlayer(nullptr);
        player_.reset();
    }

    // Stops, and lets go of the player and of the view's GL context with
    // everything drawn in it; the next file gets a view of its own.
    void release() {
        // The view must have let go of the player before it is deleted below.
        stop();
        picture_->removeWidget(view_);
        delete view_;
        view_ = new PlainVideoPreview;
        picture_->addWidget(view_, 0, 0);
        // The new view was added after the label and would cover it, so the label is brought back
        // to the top.
        loading_->raise();
    }

    void setPlaying(bool playing) {
        // With no player the state stays paused, whatever was asked, so the button cannot show
        // Pause with nothing playing.
        playing_ = playing && player_;
        if (player_) {
            if (playing_) player_->play(1.0);
            else player_->pause();
        }
        showPlaying();
    }

    bool playing() const { return playing_; }
    const std::shared_ptr<EditorPlayer>& player() const { return player_; }

private:
    static constexpr int sliderSteps = 1000;

    void showPlaying() {
        playPause_->setIcon(style()->standardIcon(playing_ ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        playPause_->setToolTip(playing_ ? QObject::tr("Pause") : QObject::tr("Play"));
        playPause_->setAccessibleName(playPause_->toolTip());
    }

    PlainVideoPreview* view_;
    QGridLayout* picture_;
    QLabel* loading_;
    QToolButton* playPause_;
    QSlider* position_;
    std::shared_ptr<EditorPlayer> player_;
    PlayerPort::ObserverToken tick_ = 0;
    bool playing_ = false;
};

// What a worker hands back to apply(). It starts out as a message, so a failure needs only its
// text filled in. text holds either the file's text or that message, and pageCount stays 0 for
// anything but a PDF.
struct QuickPreviewWindow::Decoded {
    Content content = Content::message;
    QImage image;
    int pageCount = 0;
    QString text;
};

namespace {

void assertMainThread() { assert(QThread::currentThread() == qApp->thread()); }

// Asks the engine for one page, counted from 0, fitted to the box in pixels. The page count comes
// with the same answer, so turning a page refreshes it too.
QImage pageOf(const std::filesystem::path& file, int index, QSize box, int& pageCount,
              const std::shared_ptr<ProcessCancellation>& cancellation) {
    const EnginePicture page = EngineClient().pdfPage(FileUrl(file), index, box.width(), box.height(), cancellation);
    pageCount = page.pageCount;
    return imageOf(page, QImage::Format_RGBX8888);
}

}  // namespace

// Runs on a decoder_ thread, so it must not touch a widget. Whatever a case throws is caught and
// becomes a message, because there is no caller on the worker to take an exception.
QuickPreviewWindow::Decoded QuickPreviewWindow::decode(const FileUrl& file, PreviewKind kind, int page, QSize box,
                                                      const std::shared_ptr<ProcessCancellation>& cancellation) {
    Decoded decoded;
    try {
        switch (kind) {
        case PreviewKind::image:
            decoded.image = thumbnailImage(file.path(), box, cancellation);
            decoded.content = Content::image;
            break;
        case PreviewKind::pdf:
            decoded.image = pageOf(file.path(), page, box, decoded.pageCount, cancellation);
            decoded.content = Content::pdfPage;
            break;
        case PreviewKind::text: {
            std::ifstream in(file.path(), std::ios::binary);
            if (!in) {
                // errno is saved at once, before building the exception can change it.
                const int error = errno;
                throw std::filesystem::filesystem_error("open", file.path(), std::error_code(error, std::generic_category()));
            }
            // One byte more than the limit is asked for, which tells a file of exactly textLimit
            // bytes (whole) from a longer one (truncated) without asking for its size.
            std::string bytes(textLimit + 1, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // A file shorter than the buffer ends the read early, and gcount() says how many bytes
            // are real; the rest is still zero filler.
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            const bool truncated = bytes.size() > textLimit;
            if (truncated) bytes.resize(textLimit);
            decoded.text = previewText(std::move(bytes), truncated);
            decoded.content = Content::text;
            break;
        }
        // load() sends media to the player before it gets as far as decoding, so in that path only
        // the other kind arrives here.
        case PreviewKind::media:
        case PreviewKind::other:
            decoded.content = Content::other;
            break;
        }
    } catch (...) {
        const ConversionFailure failure = ConversionFailure::initFromError(std::current_exception());
        // Anything a case had filled in before it threw is cleared, which also sets the content
        // back to message.
        decoded = {};
        decoded.text = QString::fromStdString(failure.errorDescription());
    }
    return decoded;
}

QuickPreviewWindow& QuickPreviewWindow::shared() {
    static QPointer<QuickPreviewWindow> window;
    // The QPointer turns null if the window is ever deleted, and the next call then makes a new
    // one.
    if (!window) window = new QuickPreviewWindow;
    return *window;
}

void QuickPreviewWindow::install() {
    // The window is made when the first preview is presented, not here, since shared() is called
    // inside the presenter.
    QuickLookCoordinator::shared().setPresenter(
        [](QuickLookCoordinator& coordinator) { shared().present(coordinator); });
}

QuickPreviewWindow::QuickPreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      stack_(new QStackedWidget),
      loading_(new QLabel),
      imageView_(new FitImageView),
      pageLabel_(new QLabel),
      previousPage_(new QToolButton),
      nextPage_(new QToolButton),
      text_(new QPlainTextEdit),
      media_(new MediaPreview),
      other_(new QWidget),
      otherIcon_(new QLabel),
      otherName_(new QLabel),
      otherSize_(new QLabel),
      message_(new QLabel) {
    setObjectName(QStringLiteral("quickPreview"));
    setWindowTitle(tr("Quick Preview"));
    // With two threads, a new decode can start while a cancelled one is still winding down.
    decoder_.setMaxThreadCount(2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_, 1);

    loading_->setText(tr("Loading…"));
    loading_->setAlignment(Qt::AlignCenter);
    setSecondaryText(*loading_);
    stack_->addWidget(loading_);

    auto* pdf = new QWidget;
    auto* pdfLayout = new QVBoxLayout(pdf);
    pdfLayout->setContentsMargins(0, 0, 0, 8);
    pdfLayout->addWidget(imageView_, 1);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLabel_->setFont(textFont(font(), TextStyle::callout));
    setSecondaryText(*pageLabel_);
    const auto pageButton = [this](QToolButton* button, const char* name, std::string_view symbol,
                                   const QString& text, int step) {
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(text);
        button->setAccessibleName(text);
        // The click reads page_ when it happens and leaves the range check to showPage(), so a
        // step past either end does nothing.
        connect(button, &QToolButton::clicked, this, [this, step] { showPage(page_ + step); });
    };
    pageButton(previousPage_, "previousPage", "chevron.left", tr("Previous Page"), -1);
    pageButton(nextPage_, "nextPage", "chevron.right", tr("Next Page"), 1);
    auto* pages = new QHBoxLayout;
    pages->setSpacing(8);
    pages->addStretch(1);
    pages->addWidget(previousPage_);
    pages->addWidget(pageLabel_);
    pages->addWidget(nextPage_);
    pages->addStretch(1);
    pdfLayout->addLayout(pages);
    stack_->addWidget(pdf);

    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setFocusPolicy(Qt::NoFocus);
    stack_->addWidget(text_);

    // content_ stays loading until this runs, although the player's page is already on screen.
    // mediaTookTooLong() relies on that to tell a file still loading from one that has opened.
    media_->onLoaded = [this] {
        content_ = Content::media;
        stack_->setCurrentWidget(media_);
    };
    media_->onFailed = [this](const QString& message) { showMessage(message); };
    stack_->addWidget(media_);

    auto* otherLayout = new QVBoxLayout(other_);
    otherLayout->addStretch(1);
    for (QLabel* label : {otherIcon_, otherName_, otherSize_}) {
        label->setAlignment(Qt::AlignCenter);
        // Plain text keeps a file name such as “<b>a</b>” from being shown as markup.
        label->setTextFormat(Qt::PlainText);
        otherLayout->addWidget(label);
    }
    otherName_->setObjectName(QStringLiteral("name"));
    otherName_->setFont(textFont(font(), TextStyle::headline));
    otherName_->setWordWrap(true);
    setSecondaryText(*otherSize_);
    auto* open = new QPushButton(tr("Open"));
    open->setObjectName(QStringLiteral("open"));
    open->setFocusPolicy(Qt::NoFocus);
    connect(open, &QPushButton::clicked, this, [this] {
        if (index_ >= 0) openWithDefaultApplication(items_[static_cast<std::size_t>(index_)]);
    });
    otherLayout->addWidget(open, 0, Qt::AlignCenter);
    otherLayout->addStretch(1);
    stack_->addWidget(other_);

    message_->setObjectName(QStringLiteral("message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setMargin(24);
    stack_->addWidget(message_);

    resize(720, 540);
}

QuickPreviewWindow::~QuickPreviewWindow() {
    // No answer may arrive for a window that is going.
    ++generation_;
    // Cancelling first keeps the wait below short. The wait is needed because a worker posts its
    // answer through this window, which must outlive it.
    if (decoding_) decoding_->cancel();
    decoder_.waitForDone();
}

void QuickPreviewWindow::present(const QuickLookCoordinator& coordinator) {
    assertMainThread();
    items_ = coordinator.items();
    // The items are already replaced here, as showItem() checks its index against them and reads
    // the file from them.
    showItem(0);
    // Only a hidden window is placed; one already on screen stays where the user put it.
    if (!isVisible()) place();
    show();
    raise();
    activateWindow();
}

void QuickPreviewWindow::showItem(int index) {
    assertMainThread();
    // This check is what stops the arrow keys at the ends of the list: with three files, Right on
    // index 2 asks for 3 and nothing changes.
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    index_ = index;
    page_ = 0;
    // With a count of 0, showPage() refuses each page until the new file's own count has arrived.
    pageCount_ = 0;
    const FileUrl& file = items_[static_cast<std::size_t>(index)];
    setWindowTitle(QString::fromStdString(file.displayName()));
    load();
}

void QuickPreviewWindow::showPage(int page) {
    // Pages count from 0, so a five-page PDF accepts 0 to 4. The page on screen must be a PDF's,
    // which also turns away calls made while another kind of file is shown.
    if (content_ != Content::pdfPage || page < 0 || page >= pageCount_) return;
    page_ = page;
    load();
}

void QuickPreviewWindow::load() {
    // Raised before the kinds part ways, so that a media load outdates a running decode just as a
    // decode outdates the timer of a media load.
    const int generation = ++generation_;
    // A copy, because the worker uses it while the main thread may replace items_.
    const FileUrl file = items_[static_cast<std::size_t>(index_)];
    const PreviewKind kind = previewKindOf(file);
    if (kind == PreviewKind::media) {
        loadMedia(file);
        return;
    }
    // Without this the previous file's sound would go on behind a picture or text.
    media_->stop();
    // The box is in device pixels: a 720×540 stack at ratio 2 asks for 1440×1080. The minimum of
    // 320×240 keeps a very small stack from getting a uselessly coarse picture.
    const QSize box = (stack_->size().expandedTo(QSize(320, 240)) * devicePixelRatioF());
    const int page = page_;
    // Going from one PDF page to another keeps the old page up until the new one is ready, which
    // avoids a flash of “Loading…” at each turn.
    if (content_ != Content::pdfPage || kind != PreviewKind::pdf) {
        content_ = Content::loading;
        stack_->setCurrentWidget(loading_);
    }
    if (decoding_) decoding_->cancel();
    // Each load has its own cancellation, and the worker keeps a copy of the pointer, so
    // cancelling the old decode cannot reach the new one and replacing decoding_ here leaves the
    // running worker's untouched.
    decoding_ = ProcessCancellation::create();
    decoder_.start([this, file, kind, page, box, generation, cancellation = decoding_] {
        Decoded decoded = decode(file, kind, page, box, cancellation);
        // Widgets belong to the main thread, so the worker queues apply() onto the window's thread
        // instead of calling it.
        QMetaObject::invokeMethod(
            this, [this, decoded = std::move(decoded), generation] { apply(decoded, generation); },
            Qt::QueuedConnection);
    });
}

void QuickPreviewWindow::loadMedia(const FileUrl& file) {
    content_ = Content::loading;
    // On screen at once: the player opens a video only once the view has
    // made its render context, which it does when first shown.
    stack_->setCurrentWidget(media_);
    const auto format = FileFormat::fromUrl(file);
    // Sound alone decodes no picture.
    const bool video = format && format->isVideo();
    media_->setFile(file, video ? ToolKind::trimVideo : ToolKind::trimAudio);
    // The timer is never stopped; it carries the generation it was started for and finds out for
    // itself whether it still matters.
    QTimer::singleShot(mediaLoadTimeout_, this, [this, generation = generation_] { mediaTookTooLong(generation); });
}

void QuickPreviewWindow::mediaTookTooLong(int generation) {
    // Nothing is left to report if another load has begun since, or if this file has already
    // opened or failed, as both of those move content_ on from loading.
    if (generation != generation_ || content_ != Content::loading) return;
    const FileUrl& file = items_[static_cast<std::size_t>(index_)];
    showMessage(tr("“%1” is taking too long to load. It may be on a drive that isn’t responding, or in a form "
                   "the player can’t read.")
                    .arg(QString::fromStdString(file.displayName())));
}

void QuickPreviewWindow::showMessage(const QString& text) {
    // Leaving the loading state here also silences the load timer after a player's failure.
    content_ = Content::message;
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

void QuickPreviewWindow::place() {
    QWidget* over = QApplication::activeWindow();
    // The window is not centred on itself, nor on one that is hidden or minimized and so has no
    // useful place on screen.
    if (over == this || (over && (!over->isVisible() || over->isMinimized()))) over = nullptr;
    const QScreen* screen = over ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(over ? over->frameGeometry().center() : free.center());
    // Whole on the screen where it fits; its title bar on it where it does not.
    frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() - frame.width() + 1)));
    // QRect's bottom() is the last row inside, hence the + 1. On rows 0 to 1079, a frame 572 high
    // may start at 508 at the latest. One 1200 high gives a limit of -120, which the outer max
    // turns into 0, keeping the title bar in reach.
    frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

std::shared_ptr<EditorPlayer> QuickPreviewWindow::player() const { return media_->player(); }

void QuickPreviewWindow::apply(const Decoded& decoded, int generation) {
    if (generation != generation_) return;
    content_ = decoded.content;
    image_ = decoded.image;
    image_.setDevicePixelRatio(devicePixelRatioF());
    switch (content_) {
    // decode() returns neither of these; they are set by load() and by the player's callbacks.
    case Content::loading:
    case Content::media:
        break;
    case Content::image:
    case Content::pdfPage:
        // Pictures and PDF pages share one view, with the page controls hidden for a plain
        // picture.
        imageView_->setImage(image_);
        pageCount_ = decoded.pageCount;
        for (QWidget* pages : {static_cast<QWidget*>(pageLabel_), static_cast<QWidget*>(previousPage_),
                               static_cast<QWidget*>(nextPage_)})
            pages->setVisible(content_ == Content::pdfPage);
        pageLabel_->setText(tr("Page %1 of %2").arg(page_ + 1).arg(pageCount_));
        previousPage_->setEnabled(page_ > 0);
        nextPage_->setEnabled(page_ + 1 < pageCount_);
        // Index 1 is the page holding imageView_ and the page buttons, the second one added to the
        // stack in the constructor; adding another before it would break this.
        stack_->setCurrentIndex(1);
        break;
    case Content::text:
        text_->setPlainText(decoded.text);
        stack_->setCurrentWidget(text_);
        break;
    case Content::other: {
        const FileUrl& file = items_[static_cast<std::size_t>(index_)];
        otherIcon_->setPixmap(fileIcon(file).pixmap(QSize(96, 96), devicePixelRatioF()));
        otherName_->setText(QString::fromStdString(file.displayName()));
        std::error_code error;
        // The error_code form does not throw, so a file that has gone missing still shows its
        // name, with the size left blank.
        const auto bytes = std::filesystem::file_size(file.path(), error);
        otherSize_->setText(error ? QString() : QLocale().formattedDataSize(static_cast<qint64>(bytes)));
        stack_->setCurrentWidget(other_);
        break;
    }
    case Content::message:
        showMessage(decoded.text);
        break;
    }
}

QString QuickPreviewWindow::shownText() const {
    if (content_ == Content::text) return text_->toPlainText();
    if (content_ == Content::message) return message_->text();
    if (content_ == Content::other) return otherName_->text();
    // Pictures, PDF pages, media and the loading state have no text to give.
    return {};
}

QString QuickPreviewWindow::previewText(std::string bytes, bool truncated) {
    if (truncated) {
        // Cutting after the last line break drops the unfinished line, and with it a character
        // split by the limit: “one”, a break and “tw” becomes “one” and its break.
        if (const auto end = bytes.rfind('\n'); end != std::string::npos) {
            bytes.resize(end + 1);
        } else {
            // One long line: drop a character cut in two (its lead byte and
            // the continuation bytes after it).
            std::size_t cut = bytes.size();
            while (cut > 0 && (static_cast<unsigned char>(bytes[cut - 1]) & 0xC0) == 0x80) --cut;
            // For “ab” followed by the bytes E2 82, cut goes from 4 to 3, byte 2 is the lead E2,
            // and “ab” is left. A text ending in an ASCII byte stops at once and loses nothing.
            if (cut > 0 && static_cast<unsigned char>(bytes[cut - 1]) >= 0xC0) bytes.resize(cut - 1);
        }
    }
    return QString::fromStdString(DocumentEngine::decodeTextBytes(bytes));
}

void QuickPreviewWindow::hideEvent(QHideEvent* event) {
    // This comes before the check below, so minimizing the window pauses playback too, though it
    // keeps the player and its position.
    media_->setPlaying(false);
    // A decode nobody will see (a PDF that never finishes, say) goes with
    // its worker once the window is closed (not when it is minimized);
    // presenting the window again starts a new one.
    if (!event->spontaneous()) {
        // Cancelling cannot take back an answer already queued, but the raised number makes
        // apply() drop it. It disarms a pending media timer in the same way.
        ++generation_;
        if (decoding_) decoding_->cancel();
        // The player holds the decoded frames, its read-ahead and its
        // textures: hundreds of megabytes for a 4K video. They go with the
        // window; presenting it again opens the file anew.
        if (media_->player()) {
            media_->release();
            // libmpv's threads freed into arenas of their own, which the
            // allocator keeps unless asked.
            ::malloc_trim(0);
        }
    }
    QWidget::hideEvent(event);
}

void QuickPreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // In a PDF the arrows turn its pages, and past its first or last page
    // they go on to the neighbouring file.
    case Qt::Key_Left:
        // On the first page of a PDF this moves to the file before, which opens at its own first
        // page because showItem() resets page_.
        if (content_ == Content::pdfPage && page_ > 0)
            showPage(page_ - 1);
        else
            showItem(index_ - 1);
        return;
    case Qt::Key_Right:
        if (content_ == Content::pdfPage && page_ + 1 < pageCount_)
            showPage(page_ + 1);
        else
            showItem(index_ + 1);
        return;
    // Unlike the arrows, Page Up and Page Down never leave the file: showPage() ignores a page out
    // of range, and any file that is not a PDF.
    case Qt::Key_PageUp:
        showPage(page_ - 1);
        return;
    case Qt::Key_PageDown:
        showPage(page_ + 1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        // Closing hides the window, so hideEvent() does the cleaning up.
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

}  // namespace tamarindle

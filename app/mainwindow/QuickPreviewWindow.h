#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QThreadPool>
#include <QWidget>

#include "app/mainwindow/QuickLookCoordinator.h"
#include "core/FileUrl.h"

class QLabel;
class QPushButton;
class QToolButton;
class QStackedWidget;
class QPlainTextEdit;

namespace tamarindle {

class ProcessCancellation;

class EditorPlayer;
class FitImageView;
class MediaPreview;

// Quick Preview: one window that shows the coordinator's files one at a
// time. Images (HEIC, AVIF and SVG too) fitted to the window, PDF pages
// (the buttons beside "Page n of m", Page Up and Page Down, Left and Right
// turn them), the start of a text file, audio and video paused on the first
// frame with play/pause and a position slider, and for anything else its
// icon, name, size and "Open". Files are decoded off the main thread; an
// answer for a file or page no longer shown is dropped, and a failure shows
// the engine's message, as does a media file that has not loaded in time.
// Left and Right step through the files (in a PDF, once past its first or
// last page); Space and Escape close. It opens centred over the program's
// active window, else on the screen. Main thread only.
class QuickPreviewWindow : public QWidget {
    Q_OBJECT

public:
    // What the window shows now.
    enum class Content { loading, image, pdfPage, text, media, other, message };

    // The text preview reads this much of a file.
    static constexpr std::size_t textLimit = 256 * 1024;

    // The process's window, made on first use.
    static QuickPreviewWindow& shared();
    // Makes the shared coordinator show its files here.
    static void install();

    explicit QuickPreviewWindow(QWidget* parent = nullptr);
    ~QuickPreviewWindow() override;

    // Shows the coordinator's files from the first and brings the window up.
    void present(const QuickLookCoordinator& coordinator);
    // Shows the file at the index (nothing outside the list).
    void showItem(int index);

    Content content() const { return content_; }
    int index() const { return index_; }
    const std::vector<FileUrl>& items() const { return items_; }
    // The PDF page shown (from 0) and the document's number of pages.
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    // The player of the audio or video file shown; none otherwise.
    std::shared_ptr<EditorPlayer> player() const;
    // The message or the text shown.
    QString shownText() const;
    const QImage& shownImage() const { return image_; }

    // How long a media file may take to load before the window says so; it
    // still shows the file should it load later.
    void setMediaLoadTimeout(std::chrono::milliseconds timeout) { mediaLoadTimeout_ = timeout; }
    static constexpr std::chrono::milliseconds defaultMediaLoadTimeout{10000};

    // The text a preview shows of these bytes: cut after the last line end
    // when the file was longer than `textLimit`, so a split character cannot
    // make the rest decode as another encoding.
    static QString previewText(std::string bytes, bool truncated);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Decoded;
    // Off the main thread: the file's preview in a box of that many pixels.
    static Decoded decode(const FileUrl& file, PreviewKind kind, int page, QSize box,
                          const std::shared_ptr<ProcessCancellation>& cancellation = nullptr);
    void load();
    void loadMedia(const FileUrl& file);
    void mediaTookTooLong(int generation);
    void showPage(int page);
    void showMessage(const QString& text);
    // Before it opens: centred over the active window, else on the screen,
    // inside the screen's free area.
    void place();
    void apply(const Decoded& decoded, int generation);

    std::vector<FileUrl> items_;
    int index_ = -1;
    int page_ = 0;
    int pageCount_ = 0;
    // Counts every request; only the latest one's answer is shown.
    int generation_ = 0;
    // The decode under way: a newer one, or the window's end, ends its
    // engine worker.
    std::shared_ptr<ProcessCancellation> decoding_;
    Content content_ = Content::loading;
    QImage image_;

    QStackedWidget* stack_;
    QLabel* loading_;
    FitImageView* imageView_;
    QLabel* pageLabel_;
    QToolButton* previousPage_;
    QToolButton* nextPage_;
    QPlainTextEdit* text_;
    MediaPreview* media_;
    QWidget* other_;
    QLabel* otherIcon_;
    QLabel* otherName_;
    QLabel* otherSize_;
    QLabel* message_;
    std::chrono::milliseconds mediaLoadTimeout_ = defaultMediaLoadTimeout;
    // Declared last so it drains before the widgets go.
    QThreadPool decoder_;
};

}  // namespace tamarindle

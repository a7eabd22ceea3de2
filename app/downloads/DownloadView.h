#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/FileUrl.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tamarindle {

class DownloadModel;

// The path as at most two lines of `width` pixels: cut anywhere (a path has
// few spaces), with its middle elided when it needs more.
QString twoLineMiddleElided(const QString& text, const QFontMetrics& metrics, int width);

// The content of the "Download from Link" window: one scrolling form where
// the user pastes a link, picks MP3 or MP4 and a folder, starts the download
// and follows the job in place. It edits the window's model and redraws from
// it; while the window's job is queued or running the form is inert and
// only "Cancel Download" stands where the Download button was. Whenever its
// content grows taller than it shows (a message, the job's row, a failure),
// it makes its window taller, as far as the screen allows, so nothing is cut
// off below.
class DownloadView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // The folder dialog: titled, opening at the folder; none when the
        // user cancels.
        std::function<std::optional<FileUrl>(QWidget* parent, const QString& title, const FileUrl& start)>
            chooseFolder = standardFolderChooser;
        // Opens the main window on its Activity section.
        std::function<void()> showActivity = showMainWindowActivity;
    };

    explicit DownloadView(DownloadModel& model, Services services, QWidget* parent = nullptr);

    static std::optional<FileUrl> standardFolderChooser(QWidget* parent, const QString& title, const FileUrl& start);
    static void showMainWindowActivity();

    // The actions of the form.
    // Return in the link field: starts unless the window's job is active,
    // even with a blank link, so that the link message shows.
    void submitFromField();
    // The clipboard's plain text, when it holds some, replaces the link.
    void pasteLink();
    void chooseFolder();
    void startDownload();
    void cancelDownload();

    QLineEdit& linkField() const { return *linkField_; }
    QLabel& linkStatus() const { return *linkStatusText_; }
    QPushButton& pasteButton() const { return *pasteButton_; }
    QButtonGroup& formatPicker() const { return *formatPicker_; }
    QLabel& formatDescription() const { return *formatDescription_; }
    QLabel& folderName() const { return *folderName_; }
    QLabel& folderPath() const { return *folderPath_; }
    QPushButton& chooseButton() const { return *chooseButton_; }
    QLabel& errorText() const { return *errorText_; }
    QPushButton& activityButton() const { return *activityButton_; }
    QPushButton& downloadButton() const { return *downloadButton_; }
    QPushButton& cancelButton() const { return *cancelButton_; }
    // The job's row; null while the model holds no job.
    QWidget* jobRow() const { return jobRow_; }
    QLabel& footnote() const { return *footnote_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLink();
    void showFormat();
    void showFolder();
    void showError();
    void showJob();
    // The enabled sections and the button row, from the job's state.
    void showJobState();
    // The folder's name and path, cut to the labels' widths.
    void elideFolder();
    // Makes the window as tall as the content needs, within the screen.
    void fitWindow();

    DownloadModel& model_;
    Services services_;
    QScrollArea* scroll_;
    QWidget* content_;
    QLabel* footnote_;
    bool fitPending_ = false;
    QWidget* linkSection_;
    QLineEdit* linkField_;
    QPushButton* pasteButton_;
    QLabel* linkStatusIcon_;
    QLabel* linkStatusText_;
    QWidget* formatSection_;
    QButtonGroup* formatPicker_;
    QLabel* formatDescription_;
    QWidget* folderSection_;
    QLabel* folderName_;
    QLabel* folderPath_;
    QPushButton* chooseButton_;
    QWidget* errorLine_;
    QLabel* errorText_;
    QBoxLayout* jobArea_;
    QWidget* jobDivider_;
    QPointer<QWidget> jobRow_;
    QPushButton* activityButton_;
    QPushButton* downloadButton_;
    QPushButton* cancelButton_;
    QMetaObject::Connection jobState_;
};

}  // namespace tamarindle

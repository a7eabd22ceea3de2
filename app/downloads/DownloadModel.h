#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "core/FileUrl.h"
#include "engines/download/DownloadFormat.h"
#include "engines/download/DownloadRequest.h"

namespace tamarindle {

class Job;
class JobCenter;
class KeyValueStore;

// The state of the "Download from Link" window: the link as typed, the
// format, the folder, the message of a refused start and the last job
// started from the window. The view edits and follows it; the download
// itself runs as a job of the job center, which the model only holds.
//
// Assigning a field the value it holds already stays silent, except for the
// job, which always signals. Main thread only.
class DownloadModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* destinationKey = "downloadDestination";
    static constexpr const char* folderMessage = "Choose an existing folder for the download.";

    struct Services {
        KeyValueStore& store;
        JobCenter& jobs;
        // The user's Downloads folder, which need not exist.
        std::function<std::filesystem::path()> downloadsFolder = standardDownloadsFolder;
    };

    explicit DownloadModel(Services services, QObject* parent = nullptr);

    // The folder a new model starts with: the one remembered under
    // "downloadDestination" when it holds a path (not checked here), else
    // the Downloads folder.
    static FileUrl defaultFolder(const KeyValueStore& store, const std::filesystem::path& downloads);
    // The desktop's Downloads folder (XDG_DOWNLOAD_DIR), absolute.
    static std::filesystem::path standardDownloadsFolder();

    const QString& link() const { return link_; }
    DownloadFormat format() const { return format_; }
    const FileUrl& folder() const { return folder_; }
    const std::optional<QString>& error() const { return error_; }
    const std::shared_ptr<Job>& job() const { return job_; }
    // Whether the window's job is queued or running.
    bool isJobActive() const;

    void setLink(const QString& link);
    void setFormat(DownloadFormat format);
    void setFolder(const FileUrl& folder);
    void setError(const std::optional<QString>& error);
    void setJob(std::shared_ptr<Job> job);

    // Checks the link, then the folder (making the Downloads folder when it
    // is the one missing); on success remembers the folder and submits a
    // download job, which becomes the model's job. A refusal only sets the
    // error.
    void start();
    // Fills the form from a finished job's request, clearing the job and the
    // error; ignored while the window's job is queued or running.
    void prefill(const DownloadRequest& request);
    // Stops the window's job when it is queued or running: a queued one ends
    // cancelled at once, a running one once its child processes are gone.
    void cancelDownload();

signals:
    void linkChanged();
    void formatChanged();
    void folderChanged();
    void errorChanged();
    // The job was assigned; the job's own changes come from the job.
    void jobChanged();

private:
    Services services_;
    QString link_;
    DownloadFormat format_ = DownloadFormat::mp3;
    FileUrl folder_;
    std::optional<QString> error_;
    std::shared_ptr<Job> job_;
};

}  // namespace tamarindle

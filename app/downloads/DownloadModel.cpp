#include "app/downloads/DownloadModel.h"

#include <system_error>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/StoredPath.h"
#include "core/ConversionFailure.h"
#include "engines/download/DownloadLink.h"
#include "platform/desktop/KeyValueStore.h"
#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

DownloadModel::DownloadModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      folder_(defaultFolder(services_.store, services_.downloadsFolder())) {}

FileUrl DownloadModel::defaultFolder(const KeyValueStore& store, const std::filesystem::path& downloads) {
    // Only a stored text counts; a value of another type, or text that names
    // no absolute path, is as good as none.
    if (const auto stored = store.text(destinationKey))
        if (auto folder = fileUrlFromStoredPath(*stored)) return *folder;
    return FileUrl(downloads);
}

std::filesystem::path DownloadModel::standardDownloadsFolder() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (location.isEmpty() || !QDir::isAbsolutePath(location)) return xdg::homeFolder() / "Downloads";
    return std::filesystem::path(QFile::encodeName(location).toStdString());
}

bool DownloadModel::isJobActive() const { return job_ && job_->isActive(); }

void DownloadModel::setLink(const QString& link) {
    if (link == link_) return;
    link_ = link;
    emit linkChanged();
}

void DownloadModel::setFormat(DownloadFormat format) {
    if (format == format_) return;
    format_ = format;
    emit formatChanged();
}

void DownloadModel::setFolder(const FileUrl& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    emit folderChanged();
}

void DownloadModel::setError(const std::optional<QString>& error) {
    if (error == error_) return;
    error_ = error;
    emit errorChanged();
}

void DownloadModel::setJob(std::shared_ptr<Job> job) {
    job_ = std::move(job);
    emit jobChanged();
}

void DownloadModel::start() {
    std::optional<DownloadLink> parsed;
    try {
        parsed = DownloadLink::parsing(link_.toStdString());
    } catch (const ConversionFailure& failure) {
        setError(QString::fromStdString(failure.what()));
        return;
    }
    // The link is checked first, so with both wrong only its message shows.
    std::error_code error;
    // The desktop's Downloads folder is made when it is missing, as the
    // desktop itself would; a folder the user chose is never made again.
    if (folder_ == FileUrl(services_.downloadsFolder())) std::filesystem::create_directory(folder_.path(), error);
    if (!std::filesystem::is_directory(folder_.path(), error)) {
        setError(tr(folderMessage));
        return;
    }
    setError(std::nullopt);
    services_.store.setText(destinationKey, storedPath(folder_));
    setJob(services_.jobs.submitDownload(DownloadRequest{std::move(*parsed), format_, folder_}));
}

void DownloadModel::prefill(const DownloadRequest& request) {
    if (isJobActive()) return;
    setLink(QString::fromStdString(request.link.url));
    setFormat(request.format);
    setFolder(request.folder);
    setJob(nullptr);
    setError(std::nullopt);
}

void DownloadModel::cancelDownload() {
    if (!isJobActive()) return;
    services_.jobs.cancel(job_);
}

}  // namespace tamarindle

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/jobs/WheelAction.h"
#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/DragSelection.h"
#include "core/FileUrl.h"
#include "core/ProcessCancellation.h"
#include "core/QRResult.h"
#include "core/ToolOptions.h"
#include "core/Uuid.h"
#include "engines/download/DownloadRequest.h"

namespace tamarindle {

struct JobRecord;

// One unit of work the user asked for: a conversion of files to one format,
// one tool run over files, or one link download. The job center creates it,
// runs it and ends it by assigning its observed fields; everything else only
// reads it, and views follow it through one signal per observed field.
// Assigning a field the value it holds already stays silent, except for qr,
// which always signals.
//
// Lives on the main thread and is shared as std::shared_ptr<Job>; engine work
// elsewhere never touches it, except its cancellation token (which has its
// own lock).
class Job : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<TimePoint> finishedAt READ finishedAt WRITE setFinishedAt NOTIFY finishedAtChanged)
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(std::vector<FileUrl> outputs READ outputs WRITE setOutputs NOTIFY outputsChanged)
    Q_PROPERTY(QStringList notices READ notices WRITE setNotices NOTIFY noticesChanged)
    Q_PROPERTY(std::vector<Failure> failures READ failures WRITE setFailures NOTIFY failuresChanged)
    Q_PROPERTY(std::vector<QRResult> qr READ qr WRITE setQr NOTIFY qrChanged)

public:
    enum class State { queued, running, succeeded, failed, cancelled };
    Q_ENUM(State)

    // What went wrong, shown to the user.
    struct Failure {
        Uuid id;
        // What failed: the input's file name, a download's site name, or
        // "Selection" when there is no file to name.
        QString source;
        QString message;
        // Technical details for the expanded view.
        std::optional<QString> details;
        // What the user may do about it; kept while the program runs (the
        // command-line verbs print it), not in the history.
        std::optional<QString> hint = std::nullopt;
        // The one input that failed, when the failure is one file's; kept
        // while the program runs (the command-line verbs name it), not in
        // the history.
        std::optional<FileUrl> file = std::nullopt;

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // What a job is asked to do, fixed when it is created.
    struct Request {
        WheelAction action;
        // The inputs in the order given; empty for a link download.
        std::vector<FileUrl> sources{};
        // Present only for a link download, which it makes one.
        std::optional<DownloadRequest> download{};
        ToolOptions options{};
        ConversionSettings settings = ConversionSettings::standard();
        // Where results go; none means beside each original.
        std::optional<FileUrl> destinationFolder{};
        // Whether the one who asked for it reports its outcome to the user
        // (a command-line verb prints it): the job then ends with no
        // completion feedback. Not kept in the history.
        bool reportedByCaller = false;
    };

    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // The sources' stamps, or the failure raised while stamping them.
    using Selection = std::variant<DragSelection, ConversionFailure>;

    // A new queued job with a random id, created now by the clock.
    static std::shared_ptr<Job> create(Request request, const Clock& clock = std::chrono::system_clock::now);
    // A job of the given identity, queued, with nothing done yet; its
    // selection is built from the sources here and never again, unless
    // `stamped` is false (a job restored from the history, which never runs).
    Job(Uuid id, TimePoint createdAt, Request request, bool stamped = true);
    // A finished job from its record in the history (JobRecord.h): a job
    // that was queued or running comes back cancelled, every job with
    // progress 1, and nothing in the record is ever run again.
    static std::shared_ptr<Job> restore(const JobRecord& record);

    // What the history keeps of the job now.
    JobRecord record() const;
    // Moves at every change to what record() holds: a job whose revision
    // stayed has the same record.
    std::uint64_t revision() const { return revision_; }

    // The state's stored name ("queued" ... "cancelled"), and back: any other
    // text is no state.
    static std::string_view rawValue(State state);
    static std::optional<State> stateFromRawValue(std::string_view text);

    const Uuid& id() const { return id_; }
    const WheelAction& action() const { return request_.action; }
    const std::vector<FileUrl>& sources() const { return request_.sources; }
    const std::optional<DownloadRequest>& download() const { return request_.download; }
    const ToolOptions& options() const { return request_.options; }
    const ConversionSettings& settings() const { return request_.settings; }
    const std::optional<FileUrl>& destinationFolder() const { return request_.destinationFolder; }
    bool reportedByCaller() const { return request_.reportedByCaller; }
    TimePoint createdAt() const { return createdAt_; }
    const std::shared_ptr<ProcessCancellation>& cancellation() const { return cancellation_; }
    // None once the job has ended (or was restored): nothing needs it then,
    // and a large job's would stay for the rest of the session.
    const std::shared_ptr<const Selection>& selection() const { return selection_; }
    void releaseSelection() { selection_.reset(); }

    const std::optional<TimePoint>& finishedAt() const { return finishedAt_; }
    State state() const { return state_; }
    // 0 to 1.
    double progress() const { return progress_; }
    // A short line about the running work; empty when there is nothing to say.
    const QString& detail() const { return detail_; }
    // Every file or folder written, in the order they were committed.
    const std::vector<FileUrl>& outputs() const { return outputs_; }
    // Sentences about adaptations that succeeded but lost something.
    const QStringList& notices() const { return notices_; }
    const std::vector<Failure>& failures() const { return failures_; }
    const std::vector<QRResult>& qr() const { return qr_; }

    void setFinishedAt(std::optional<TimePoint> finishedAt);
    void setState(State state);
    void setProgress(double progress);
    void setDetail(QString detail);
    void setOutputs(std::vector<FileUrl> outputs);
    // Adds outputs after the job's, without copying those it has: a job of
    // many files gains one output at a time.
    void appendOutputs(const std::vector<FileUrl>& outputs);
    void setNotices(QStringList notices);
    void setFailures(std::vector<Failure> failures);
    void setQr(std::vector<QRResult> qr);

    // The three lines with which every surface shows the job.
    QString title() const;
    QString subtitle() const;
    QString statusText() const;

    // Queued or running.
    bool isActive() const;
    // The outputs that still exist (file or folder), in order.
    std::vector<FileUrl> existingOutputs() const;

signals:
    void finishedAtChanged();
    void stateChanged();
    void progressChanged();
    void detailChanged();
    void outputsChanged();
    void noticesChanged();
    void failuresChanged();
    void qrChanged();

private:
    QString succeededText() const;

    const Uuid id_;
    const TimePoint createdAt_;
    const Request request_;
    const std::shared_ptr<ProcessCancellation> cancellation_;
    std::shared_ptr<const Selection> selection_;

    std::optional<TimePoint> finishedAt_;
    State state_ = State::queued;
    double progress_ = 0;
    QString detail_;
    std::vector<FileUrl> outputs_;
    QStringList notices_;
    std::vector<Failure> failures_;
    std::vector<QRResult> qr_;
    std::uint64_t revision_ = 0;
};

}  // namespace tamarindle

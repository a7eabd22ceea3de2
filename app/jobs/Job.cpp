/*
 * Holds the state of one job and turns it into the lines the user reads. The request and identity
 * are fixed at construction, where the sources are also stamped; after that the setters change the
 * observed fields and emit a signal for each change. Setters of fields the history keeps also move
 * the revision, by which a saver can tell that a record is out of date. The title and subtitle
 * come from the request alone, while the status text follows the state and the results stored so
 * far.
 */
#include "app/jobs/Job.h"

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

namespace tamarindle {

namespace {

// In the order of State's enumerators: rawValue() and stateFromRawValue() cast between position
// and state, so the two lists must change together.
constexpr std::array<std::string_view, 5> kStateNames{"queued", "running", "succeeded", "failed", "cancelled"};

// Never lets a stamping failure out: it is stored in place of the selection, so the job can still
// be created and the failure read from it later.
std::shared_ptr<const Job::Selection> selectionOf(const std::vector<FileUrl>& sources) {
    std::vector<std::filesystem::path> paths;
    for (const FileUrl& source : sources) paths.push_back(source.path());
    try {
        return std::make_shared<const Job::Selection>(DragSelection(paths));
    } catch (...) {
        return std::make_shared<const Job::Selection>(ConversionFailure::initFromError(std::current_exception()));
    }
}

QString nameOf(const FileUrl& file) { return QString::fromStdString(file.displayName()); }

// Stores the value; whether it differs from the old one, which observers are
// then told about.
template <typename T>
bool store(T& field, T value) {
    // Compared before the move, which overwrites the old value.
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

}  // namespace

std::shared_ptr<Job> Job::create(Request request, const Clock& clock) {
    return std::make_shared<Job>(Uuid::random(), clock(), std::move(request));
}

// selection_ must be initialized after request_, since it reads the stored sources; the parameter
// has been moved from by then. Members are initialized in the order the class declares them.
Job::Job(Uuid id, TimePoint createdAt, Request request, bool stamped)
    : id_(id),
      createdAt_(createdAt),
      request_(std::move(request)),
      cancellation_(ProcessCancellation::create()),
      selection_(stamped ? selectionOf(request_.sources) : nullptr) {}

std::string_view Job::rawValue(State state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::optional<Job::State> Job::stateFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == text) return static_cast<State>(i);
    return std::nullopt;
}

// The revision moves before the signal, so that an observer saving the
// history sees the change.
void Job::setFinishedAt(std::optional<TimePoint> finishedAt) {
    if (!store(finishedAt_, std::move(finishedAt))) return;
    ++revision_;
    emit finishedAtChanged();
}
void Job::setState(State state) {
    if (!store(state_, state)) return;
    ++revision_;
    emit stateChanged();
}
// Progress and detail leave the revision alone, so running work can report often without making
// the job's history record look changed.
void Job::setProgress(double progress) {
    if (store(progress_, progress)) emit progressChanged();
}
void Job::setDetail(QString detail) {
    if (store(detail_, std::move(detail))) emit detailChanged();
}
void Job::setOutputs(std::vector<FileUrl> outputs) {
    if (!store(outputs_, std::move(outputs))) return;
    ++revision_;
    emit outputsChanged();
}
// An empty list neither signals nor moves the revision.
void Job::appendOutputs(const std::vector<FileUrl>& outputs) {
    if (outputs.empty()) return;
    outputs_.insert(outputs_.end(), outputs.begin(), outputs.end());
    ++revision_;
    emit outputsChanged();
}
void Job::setNotices(QStringList notices) {
    if (!store(notices_, std::move(notices))) return;
    ++revision_;
    emit noticesChanged();
}
void Job::setFailures(std::vector<Failure> failures) {
    if (!store(failures_, std::move(failures))) return;
    ++revision_;
    emit failuresChanged();
}

// Unlike the other setters it makes no comparison, so setting equal results still moves the
// revision.
void Job::setQr(std::vector<QRResult> qr) {
    qr_ = std::move(qr);
    ++revision_;
    emit qrChanged();
}

QString Job::title() const {
    if (const auto& request = download()) {
        const auto format = request->format.displayName();
        return tr("Download %1").arg(QString::fromUtf8(format.data(), static_cast<qsizetype>(format.size())));
    }
    return action().title();
}

QString Job::subtitle() const {
    if (const auto& request = download())
        return QString::fromStdString(request->link.platform) + QStringLiteral(" \u00B7 ") +
               QString::fromStdString(request->link.url);
    const auto& files = sources();
    if (files.empty()) return {};
    if (files.size() == 1) return nameOf(files.front());
    // tr() fills in %n and arg() then the name: three sources starting with a.png read "a.png and
    // 2 more".
    return tr("%1 and %n more", nullptr, static_cast<int>(files.size() - 1)).arg(nameOf(files.front()));
}

QString Job::statusText() const {
    switch (state_) {
    case State::queued:
        return tr("Waiting…");
    case State::running:
        return detail_.isEmpty() ? tr("Working…") : detail_;
    case State::succeeded:
        return succeededText();
    case State::failed:
        // Only the first failure is shown, so the order of the list decides what the user reads.
        return failures_.empty() ? tr("Failed") : failures_.front().message;
    case State::cancelled:
        return tr("Cancelled");
    }
    return {};
}

QString Job::succeededText() const {
    // Tested first, because this tool's result is what it read: the count comes from qr_, and
    // neither failures nor outputs are mentioned.
    if (action() == WheelAction::tool(ToolKind::readQRCode)) {
        if (qr_.empty()) return tr("No QR codes found");
        return tr("%n QR codes found", nullptr, static_cast<int>(qr_.size()));
    }
    // A job can succeed with some files failed: three outputs and one failure give "3 saved, 1
    // failed".
    if (!failures_.empty())
        return tr("%1, %2", "files saved, files failed")
            .arg(tr("%n saved", nullptr, static_cast<int>(outputs_.size())),
                 tr("%n failed", nullptr, static_cast<int>(failures_.size())));
    // A notice stands in for the count only when nothing was written; with outputs present,
    // notices don't appear in this line.
    if (outputs_.empty() && !notices_.isEmpty()) return notices_.front();
    if (outputs_.size() == 1) return tr("Saved %1").arg(nameOf(outputs_.front()));
    return tr("%n files saved", nullptr, static_cast<int>(outputs_.size()));
}

bool Job::isActive() const { return state_ == State::queued || state_ == State::running; }

std::vector<FileUrl> Job::existingOutputs() const {
    std::vector<FileUrl> existing;
    for (const FileUrl& output : outputs_) {
        std::error_code error;
        // The error_code overload doesn't throw on a file system error: an output that can't be
        // examined, say in an unreadable folder, is left out like a deleted one.
        if (std::filesystem::exists(output.path(), error)) existing.push_back(output);
    }
    return existing;
}

}  // namespace tamarindle

/*
 * Turns a job into JSON for storage and back again. On the way out, Job::record() copies the live
 * job into a JobRecord and toJson() writes it. On the way in, fromJson() checks the object and
 * Job::restore() builds a job that has already ended. The first member that does not read throws,
 * so a caller gets a full record or none. Dates pass through one pair of inverse functions that
 * must share the same offset.
 */
#include "app/jobs/JobRecord.h"

#include <cmath>

#include "app/jobs/StoredPath.h"

namespace tamarindle {

namespace {

// 2001-01-01T00:00:00Z in Unix time.
constexpr double kReferenceDate = 978307200;

Json pathList(const std::vector<FileUrl>& urls) {
    Json list = Json::array();
    for (const FileUrl& url : urls) list.push_back(storedPath(url));
    return list;
}

// The key serves only the error text; the value is already the item itself. A bad entry in a list
// is therefore reported under the list's name, without its position.
FileUrl fileUrlFromJson(const Json& value, const char* key) {
    auto url = fileUrlFromStoredPath(json::asText(value, key));
    if (!url) throw JsonDecodingError(std::string("The value of \"") + key + "\" is not an absolute path.");
    return std::move(*url);
}

const Json& requiredArray(const Json& object, const char* key) {
    const Json& value = json::required(object, key);
    if (!value.is_array()) throw JsonDecodingError(std::string("The value of \"") + key + "\" is not a list.");
    return value;
}

// One bad item throws and drops the whole list, while an empty array reads as an empty list.
std::vector<FileUrl> pathListFromJson(const Json& object, const char* key) {
    std::vector<FileUrl> urls;
    for (const Json& item : requiredArray(object, key)) urls.push_back(fileUrlFromJson(item, key));
    return urls;
}

Uuid uuidFromJson(const Json& value, const char* key) {
    const auto id = Uuid::parse(json::asText(value, key));
    if (!id) throw JsonDecodingError(std::string("The value of \"") + key + "\" is not a UUID.");
    return *id;
}

// Both directions go through UTF-8, the encoding of QString's std::string conversions.
std::string text(const QString& value) { return value.toStdString(); }
QString qText(const std::string& value) { return QString::fromStdString(value); }

// The hint and the file that JobRunner attaches to a failure are not written, so a failure read
// back has neither.
Json failureJson(const Job::Failure& failure) {
    Json object = Json::object();
    object["id"] = failure.id.text();
    object["source"] = text(failure.source);
    object["message"] = text(failure.message);
    if (failure.details) object["details"] = text(*failure.details);
    return object;
}

Job::Failure failureFromJson(const Json& object) {
    json::requireObject(object, "failure");
    Job::Failure failure{uuidFromJson(json::required(object, "id"), "id"), qText(json::requiredText(object, "source")),
                         qText(json::requiredText(object, "message")), std::nullopt};
    // Details that are absent stay nullopt, which keeps them distinct from details that are
    // present but empty.
    if (const Json* details = json::optional(object, "details")) failure.details = qText(json::asText(*details, "details"));
    return failure;
}

}  // namespace

// Times before 2001 come out negative: Unix time 978307260 gives 60, and Unix time 0 gives
// -978307200.
double secondsSinceReferenceDate(Job::TimePoint time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDate;
}

// Inverse of secondsSinceReferenceDate(), for numbers that may come from a damaged file. The range
// check comes before the conversion because turning a double that does not fit into a 64-bit count
// is undefined behaviour.
Job::TimePoint timeFromReferenceSeconds(double seconds) {
    const double unixSeconds = seconds + kReferenceDate;
    // The clock counts nanoseconds in 64 bits: about 292 years either way.
    constexpr double limit = 9.0e9;
    // The limit applies to the Unix value, after the offset is added: 8.0e9 passes as about
    // 8.98e9, while 8.1e9 becomes about 9.08e9 and throws. NaN needs the isfinite test, since it
    // compares false with any limit.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > limit)
        throw JsonDecodingError("The date is out of range.");
    // Rounds to the nearest tick instead of truncating. A double holding present-day Unix seconds
    // has steps of about 0.24 microseconds, so a stored time may come back slightly off and should
    // not be compared for exact equality.
    return Job::TimePoint(std::chrono::round<Job::TimePoint::duration>(std::chrono::duration<double>(unixSeconds)));
}

// The lists are written even when empty, because fromJson() requires them. The optional members
// are left out when unset.
Json JobRecord::toJson() const {
    Json object = Json::object();
    object["id"] = id.text();
    object["action"] = action;
    object["sources"] = pathList(sources);
    object["outputs"] = pathList(outputs);
    Json noticeList = Json::array();
    for (const QString& notice : notices) noticeList.push_back(text(notice));
    object["notices"] = std::move(noticeList);
    Json failureList = Json::array();
    for (const Job::Failure& failure : failures) failureList.push_back(failureJson(failure));
    object["failures"] = std::move(failureList);
    object["state"] = std::string(Job::rawValue(state));
    object["createdAt"] = secondsSinceReferenceDate(createdAt);
    if (finishedAt) object["finishedAt"] = secondsSinceReferenceDate(*finishedAt);
    if (download) object["download"] = download->toJson();
    if (options) object["options"] = options->toJson();
    if (settings) object["settings"] = settings->toJson();
    if (qr) {
        Json qrList = Json::array();
        for (const QRResult& result : *qr) qrList.push_back(result.toJson());
        object["qr"] = std::move(qrList);
    }
    if (destinationFolder) object["destinationFolder"] = storedPath(*destinationFolder);
    return object;
}

// The action is taken as any text and resolved only in Job::restore(), whereas an unknown state is
// an error here. A new state name therefore makes a record unreadable to code that does not know
// it, but a new action does not.
JobRecord JobRecord::fromJson(const Json& object) {
    json::requireObject(object, "job");
    JobRecord record;
    record.id = uuidFromJson(json::required(object, "id"), "id");
    record.action = json::requiredText(object, "action");
    record.sources = pathListFromJson(object, "sources");
    record.outputs = pathListFromJson(object, "outputs");
    for (const Json& notice : requiredArray(object, "notices")) record.notices.push_back(qText(json::asText(notice, "notices")));
    for (const Json& failure : requiredArray(object, "failures")) record.failures.push_back(failureFromJson(failure));
    const auto state = Job::stateFromRawValue(json::requiredText(object, "state"));
    if (!state) throw JsonDecodingError("The value of \"state\" is not a job state.");
    record.state = *state;
    record.createdAt = timeFromReferenceSeconds(json::requiredNumber(object, "createdAt"));
    if (const Json* finishedAt = json::optional(object, "finishedAt"))
        record.finishedAt = timeFromReferenceSeconds(json::asNumber(*finishedAt, "finishedAt"));
    if (const Json* download = json::optional(object, "download")) record.download = DownloadRequest::fromJson(*download);
    if (const Json* options = json::optional(object, "options")) record.options = ToolOptions::fromJson(*options);
    if (const Json* settings = json::optional(object, "settings"))
        record.settings = ConversionSettings::fromJson(*settings);
    if (const Json* qr = json::optional(object, "qr")) {
        if (!qr->is_array()) throw JsonDecodingError("The value of \"qr\" is not a list.");
        // Set before the loop, so that an empty list reads back as an empty list and not as an
        // absent one.
        record.qr.emplace();
        for (const Json& result : *qr) record.qr->push_back(QRResult::fromJson(result));
    }
    if (const Json* folder = json::optional(object, "destinationFolder"))
        record.destinationFolder = fileUrlFromJson(*folder, "destinationFolder");
    return record;
}

// A snapshot in whatever state the job is, running included; progress and the detail text are not
// part of it. The designated initializers must follow the order in which JobRecord declares its
// members, or this does not compile.
JobRecord Job::record() const {
    return {
        .id = id_,
        .action = action().id(),
        .sources = sources(),
        .outputs = outputs_,
        .notices = notices_,
        .failures = failures_,
        .state = state_,
        .createdAt = createdAt_,
        .finishedAt = finishedAt_,
        .download = download(),
        .options = options(),
        .settings = settings(),
        .qr = qr_,
        .destinationFolder = destinationFolder(),
    };
}

std::shared_ptr<Job> Job::restore(const JobRecord& record) {
    // Members the record lacks get defaults, and an action identifier that is not recognized
    // becomes the compress tool, so that an unfamiliar record still yields a job to show.
    Request request{
        .action = WheelAction::fromId(record.action).value_or(WheelAction::tool(ToolKind::compress)),
        .sources = record.sources,
        .download = record.download,
        .options = record.options.value_or(ToolOptions{}),
        .settings = record.settings.value_or(ConversionSettings::standard()),
        .destinationFolder = record.destinationFolder,
    };
    auto job = std::make_shared<Job>(record.id, record.createdAt, std::move(request), false);
    job->setFinishedAt(record.finishedAt);
    // Work that was waiting or under way when the record was made did not survive the restart.
    // Queued and running thus become cancelled, and the other states are kept.
    job->setState(record.state == State::queued || record.state == State::running ? State::cancelled : record.state);
    // Full progress for failed and cancelled jobs too, as nothing more will happen to them.
    job->setProgress(1);
    job->setOutputs(record.outputs);
    job->setNotices(record.notices);
    job->setFailures(record.failures);
    job->setQr(record.qr.value_or(std::vector<QRResult>{}));
    return job;
}

}  // namespace tamarindle

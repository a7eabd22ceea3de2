#include "app/jobs/JobHistory.h"

#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/jobs/JobRecord.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/XdgDirectories.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCategory = "jobs";
constexpr std::int64_t kVersion = 1;

// The list of records in the file, or none when the file as a whole is not
// a history of this version.
const Json* recordsOf(const Json& document) {
    if (document.is_array()) return &document;
    if (!document.is_object()) return nullptr;
    const auto version = document.find("version");
    const auto records = document.find("records");
    if (version == document.end() || records == document.end() || !records->is_array()) return nullptr;
    try {
        if (json::asInteger(*version, "version") != kVersion) return nullptr;
    } catch (const JsonDecodingError&) {
        return nullptr;
    }
    return &*records;
}

}  // namespace

JobHistory::JobHistory(fs::path folder, Log& log, PersistentFile::Clock clock)
    : folder_(std::move(folder)), log_(log), clock_(std::move(clock)) {}

fs::path JobHistory::standardFolder() {
    return xdg::dataHome() / BundleInfo::main().dataFolderName().toStdString();
}

const fs::path& JobHistory::url() { return file().path(); }

PersistentFile& JobHistory::file() {
    if (!file_) {
        std::error_code ignored;
        fs::create_directories(folder_, ignored);
        file_.emplace(folder_ / fileName, log_, kCategory, clock_);
    }
    return *file_;
}

std::optional<fs::path> JobHistory::keptCopy() const { return file_ ? file_->keptCopy() : std::nullopt; }

JobList JobHistory::load() {
    const auto content = file().read();
    if (!content) return {};
    const Json document = Json::parse(*content, nullptr, false);
    const Json* records = recordsOf(document);
    bool allRestored = records != nullptr;
    JobList jobs;
    if (records) {
        for (const Json& item : *records) {
            try {
                JobRecord record = JobRecord::fromJson(item);
                // Records beyond the limit are dropped on purpose, as the
                // next trim would; they are not unreadable.
                if (jobs.size() < limit) jobs.push_back(Job::restore(record));
            } catch (const JsonDecodingError& error) {
                allRestored = false;
                log_.error(kCategory, "Could not restore a job: %{public}s", {error.what()});
            }
        }
    }
    if (!allRestored) file().keepUnreadable(*content);
    return jobs;
}

std::string JobHistory::encode(const JobList& jobs) {
    std::vector<const std::string*> texts;
    std::size_t size = 0;
    std::set<const Job*> listed;
    for (const auto& job : jobs) {
        texts.push_back(&recordText(job));
        size += texts.back()->size() + 1;
        listed.insert(job.get());
    }
    std::erase_if(encoded_, [&](const auto& entry) { return !listed.contains(entry.first); });

    // What dumping the whole document writes, from the records' own dumps.
    char version[24];
    const auto written = std::to_chars(std::begin(version), std::end(version), kVersion).ptr;
    std::string document = "{\"version\":" + std::string(version, written) + ",\"records\":[";
    document.reserve(document.size() + size + 2);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) document += ',';
        document += *texts[i];
    }
    document += "]}";
    return document;
}

const std::string& JobHistory::recordText(const std::shared_ptr<Job>& job) {
    Encoded& entry = encoded_[job.get()];
    // Only this very job's text will do: another job may since have been
    // made where a gone one was.
    if (entry.job.lock() != job || entry.revision != job->revision()) {
        const auto revision = job->revision();
        std::string text = encodeRecord(*job);
        entry = {job, revision, std::move(text)};
    }
    return entry.text;
}

std::string JobHistory::encodeRecord(const Job& job) {
    JobRecord record = job.record();
    Json object;
    try {
        object = record.toJson();
    } catch (const JsonEncodingError& error) {
        // Only the options can hold a number JSON cannot: the job is
        // kept without them and comes back with the defaults.
        if (optionsNotSaved_.insert(job.id()).second)
            log_.error(kCategory, "Could not save the options of job %{public}s: %{public}s",
                       {job.id().text(), error.what()});
        record.options.reset();
        object = record.toJson();
    }
    // Texts that are not UTF-8 become U+FFFD instead of failing every save;
    // paths never do (StoredPath.h).
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JobHistory::save(const JobList& jobs) {
    try {
        file().write(encode(jobs));
    } catch (const std::exception& error) {
        log_.error(kCategory, "Could not save history: %{private}s", {error.what()});
    }
}

bool JobHistory::trim(JobList& jobs) {
    std::vector<Uuid> finished;
    for (const auto& job : jobs)
        if (!job->isActive()) finished.push_back(job->id());
    if (finished.size() <= limit) return false;
    const std::set<Uuid> dropped(finished.begin() + limit, finished.end());
    std::erase_if(jobs, [&](const auto& job) { return dropped.contains(job->id()); });
    return true;
}

}  // namespace tamarindle

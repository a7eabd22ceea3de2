#include "app/jobs/JobHistory.h"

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
    : folder_(std::move(folder)),
      path_(folder_ / fileName),
      log_(log),
      file_(path_, log_, kCategory, std::move(clock)),
      writer_([this](const JobRecord& record) { return encodeRecord(record); },
              [this](std::string_view document) { write(document); }) {}

fs::path JobHistory::standardFolder() {
    return xdg::dataHome() / BundleInfo::main().dataFolderName().toStdString();
}

const fs::path& JobHistory::url() {
    makeFolder();
    return path_;
}

void JobHistory::makeFolder() {
    std::call_once(folderMade_, [this] {
        std::error_code ignored;
        fs::create_directories(folder_, ignored);
    });
}

std::optional<fs::path> JobHistory::keptCopy() {
    const std::lock_guard lock(fileMutex_);
    return file_.keptCopy();
}

JobList JobHistory::load() {
    makeFolder();
    const std::lock_guard lock(fileMutex_);
    const auto content = file_.read();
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
    if (!allRestored) file_.keepUnreadable(*content);
    return jobs;
}

void JobHistory::save(const JobList& jobs) {
    makeFolder();
    HistoryWriter::Entries entries;
    entries.reserve(jobs.size());
    std::set<const Job*> listed;
    for (const auto& job : jobs) {
        entries.push_back(entryOf(job));
        listed.insert(job.get());
    }
    std::erase_if(saved_, [&](const auto& saved) { return !listed.contains(saved.first); });
    writer_.write(std::move(entries));
}

void JobHistory::flush() { writer_.flush(); }

const std::shared_ptr<HistoryWriter::Entry>& JobHistory::entryOf(const std::shared_ptr<Job>& job) {
    Saved& saved = saved_[job.get()];
    // Only this very job's record will do: another job may since have been
    // made where a gone one was.
    if (saved.job.lock() != job || saved.revision != job->revision() || !saved.entry)
        saved = {job, job->revision(), std::make_shared<HistoryWriter::Entry>(job->record())};
    return saved.entry;
}

std::string JobHistory::encodeRecord(const JobRecord& record) {
    Json object;
    try {
        object = record.toJson();
    } catch (const JsonEncodingError& error) {
        // Only the options can hold a number JSON cannot: the job is
        // kept without them and comes back with the defaults.
        if (optionsNotSaved_.insert(record.id).second)
            log_.error(kCategory, "Could not save the options of job %{public}s: %{public}s",
                       {record.id.text(), error.what()});
        JobRecord withoutOptions = record;
        withoutOptions.options.reset();
        object = withoutOptions.toJson();
    }
    // Texts that are not UTF-8 become U+FFFD instead of failing every save;
    // paths never do (StoredPath.h).
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JobHistory::write(std::string_view document) {
    try {
        const std::lock_guard lock(fileMutex_);
        file_.write(document);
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

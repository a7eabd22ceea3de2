#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "app/jobs/Job.h"
#include "core/ConversionSettings.h"
#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "core/QRResult.h"
#include "core/ToolOptions.h"
#include "core/Uuid.h"
#include "engines/download/DownloadRequest.h"

namespace tamarindle {

// What the history file keeps of a job: the part that means something after
// a restart. Job::record() makes it and Job::restore() builds a finished job
// from it.
//
// JSON form, one object with these members ("id" to "createdAt" required
// when read; the rest optional, null reading as absent; unknown members
// ignored): "id" (upper-case UUID text, any case read), "action"
// (WheelAction::id()), "sources" and "outputs" (stored paths, StoredPath.h),
// "notices", "failures" (objects "id", "source", "message", "details" when
// present), "state" (Job::rawValue), "createdAt" and "finishedAt" (seconds
// since 2001-01-01T00:00:00Z, with a fraction), "download", "options",
// "settings", "qr" (their own JSON forms) and "destinationFolder" (a stored
// path).
struct JobRecord {
    Uuid id = Uuid::random();
    // Kept as text: an identifier this version does not know still reads.
    std::string action;
    std::vector<FileUrl> sources;
    std::vector<FileUrl> outputs;
    QStringList notices;
    std::vector<Job::Failure> failures;
    Job::State state = Job::State::queued;
    Job::TimePoint createdAt;
    std::optional<Job::TimePoint> finishedAt;
    std::optional<DownloadRequest> download;
    std::optional<ToolOptions> options;
    std::optional<ConversionSettings> settings;
    std::optional<std::vector<QRResult>> qr;
    std::optional<FileUrl> destinationFolder;

    // Throws JsonEncodingError when the options hold a non-finite number.
    Json toJson() const;
    // Throws JsonDecodingError for a record that does not read.
    static JobRecord fromJson(const Json& object);
};

// Dates as the history stores them: seconds since 2001-01-01T00:00:00Z.
double secondsSinceReferenceDate(Job::TimePoint time);
// Throws JsonDecodingError for a number that is no representable time.
Job::TimePoint timeFromReferenceSeconds(double seconds);

}  // namespace tamarindle

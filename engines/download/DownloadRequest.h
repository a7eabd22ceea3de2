#pragma once

#include "core/FileUrl.h"
#include "core/JsonCoding.h"
#include "engines/download/DownloadFormat.h"
#include "engines/download/DownloadLink.h"

namespace tamarindle {

// One link download as a job keeps and stores it: the video to fetch, what to
// save and the folder that receives the result. Nothing is checked here; the
// download checks the link and the folder when it runs.
struct DownloadRequest {
    DownloadLink link;
    DownloadFormat format;
    FileUrl folder;

    // {"link": {"url", "platform"}, "format": raw value, "folder": the
    // folder's "file://" text}, in that order.
    Json toJson() const;
    // Every key required, read in that order; a format other than "mp3" or
    // "mp4" or a folder that is not a "file://" URL fails. Failures throw
    // JsonDecodingError.
    static DownloadRequest fromJson(const Json& object);
};

}  // namespace tamarindle

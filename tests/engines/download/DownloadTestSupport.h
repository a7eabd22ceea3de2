#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "engines/download/LinkDownloadEngine.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/FakeDownloader.h"
#include "tests/support/TempDir.h"

namespace tamarindle {

// Failures print as their kind's number and their texts.
inline void PrintTo(const ConversionFailure& failure, std::ostream* out) {
    *out << "ConversionFailure(" << static_cast<int>(failure.kind()) << ", \"" << failure.errorDescription() << "\"";
    if (failure.details()) *out << ", details \"" << *failure.details() << "\"";
    *out << ")";
}

}  // namespace tamarindle

// What the link-download tests share beside the media tests' helpers: a
// destination folder whose listing is compared before and after, and one
// download through the engine with the progress it published.
namespace tamarindle::test {

inline std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder that receives downloads and already holds one file.
class Destination {
public:
    explicit Destination(const std::string& name = "Downloads") : folder_(temp_ / name) {
        fs::create_directories(folder_);
        temp_.write(name + "/existing.txt", "kept");
    }
    const fs::path& folder() const { return folder_; }
    FileUrl url() const { return FileUrl(folder_); }
    std::vector<std::string> listing() const { return test::listing(folder_); }

private:
    TempDir temp_;
    fs::path folder_;
};

struct DownloadRun {
    std::optional<fs::path> file;
    std::optional<ConversionFailure> failure;
    // Every value the progress handler received, in order.
    std::vector<double> progress;
};

inline const DownloadLink kVideoLink{"https://youtu.be/dQw4w9WgXcQ", "YouTube"};

// One download of the stored link into the folder with the fake downloader.
inline DownloadRun download(const FakeDownloader& fake, const fs::path& folder,
                            DownloadFormat format = DownloadFormat::mp4, const DownloadLink& link = kVideoLink,
                            std::shared_ptr<ProcessCancellation> cancellation = nullptr) {
    DownloadRun run;
    std::mutex lock;
    const LinkDownloadEngine engine(fake.helpers(), std::move(cancellation));
    try {
        run.file = engine
                       .download(DownloadRequest{link, format, FileUrl(folder)},
                                 [&](double value) {
                                     std::lock_guard guard(lock);
                                     run.progress.push_back(value);
                                 })
                       .path();
    } catch (const ConversionFailure& failure) {
        run.failure = failure;
    }
    return run;
}

inline std::vector<std::string> codecs(const MediaProbe& probe) {
    std::vector<std::string> names;
    for (const auto& stream : probe.streams) names.push_back(stream.codec);
    return names;
}

// One second of ffmpeg's test picture and tone at the size, as inputs 0 and 1.
inline std::vector<std::string> testSources(const std::string& size = "160x120") {
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=15:duration=1",
            "-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
}

}  // namespace tamarindle::test

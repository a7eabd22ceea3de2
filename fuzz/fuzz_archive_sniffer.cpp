// libFuzzer target: every sniffer operation over arbitrary bytes. Only the
// three failures the sniffer is meant to throw may leave it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveSniffer.h"

namespace {

// The folder is made on the first call and the path then stays the same for the whole process, so
// each input replaces the one before it.
const std::filesystem::path& inputPath() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamarindle-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        return std::filesystem::path(pattern) / "input.zip";
    }();
    return path;
}

void writeInput(const uint8_t* data, size_t size) {
    // O_TRUNC matters when a short input follows a long one: the tail of the old bytes would
    // otherwise still be in the file.
    const int fd = ::open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tamarindle::ArchiveSniffer;
    writeInput(data, size);
    const auto& path = inputPath();
    try {
        ArchiveSniffer::checkSplitOrEncrypted(path);
    } catch (const tamarindle::ConversionFailure&) {
    }
    (void)ArchiveSniffer::gzipHeader(path);
    (void)ArchiveSniffer::checksums(path);
    // The table walkers on their own, whatever the signature says.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // These two calls stand outside any try block, as do the two before the open: whatever they
    // throw, even a ConversionFailure, leaves the target and ends the run as a finding.
    if (fd >= 0) {
        (void)ArchiveSniffer::rar5Checksums(fd, size);
        (void)ArchiveSniffer::rar4Checksums(fd, size);
        // Caught here so that the descriptor is still closed when the flags are refused.
        try {
            ArchiveSniffer::rar5Flags(fd);
        } catch (const tamarindle::ConversionFailure&) {
        }
        ::close(fd);
    }
    return 0;
}

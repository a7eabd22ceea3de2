#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tamarindle {

// Reads the whole file. Throws posixFailure when it cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& file);

// Opens the file with `flags` (the caller's O_WRONLY, O_CREAT, O_EXCL or
// O_TRUNC, O_CLOEXEC) and `mode`, writes all of `bytes` and closes it.
// Returns 0, or the errno of the step that failed; on a failed write the file
// is closed and left as it stands.
int writeWholeFileReportingError(const std::filesystem::path& file, std::string_view bytes, int flags,
                                 mode_t mode) noexcept;

// The same, throwing posixFailure for the file.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes, int flags, mode_t mode);

}  // namespace tamarindle

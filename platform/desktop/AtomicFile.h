#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string_view>

namespace tamarindle {

// Replaces the file's content in one step, so that a reader, or the next
// start after a crash or a power cut, finds either the whole old content or
// the whole new one: the bytes go to a temporary file in the same folder,
// which is flushed to disk (fsync), renamed over the file (rename(2)), and
// the folder is flushed too. The temporary file has no name until it is
// complete, where the file system allows it, so a process killed while
// writing leaves nothing behind. The folder must exist. Throws
// std::system_error naming the file.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

// Removes the temporary files that writeFileAtomically() leaves beside the
// file when the process is killed between naming one and renaming it
// (".<name>.<UUID>"), so they do not pile up. Only while nothing writes the
// file. Never fails.
void removeAtomicWriteLeftovers(const std::filesystem::path& file) noexcept;

// Writes the bytes to a new file "<file>.unreadable-<UTC time>" beside the
// file ("History.json.unreadable-20240315T101500Z"), with "-2", "-3", ...
// after the time when that name is taken: an earlier copy is never
// replaced. Returns the copy's path; throws std::system_error.
std::filesystem::path writeUnreadableCopy(const std::filesystem::path& file, std::string_view bytes,
                                          std::chrono::system_clock::time_point now);

}  // namespace tamarindle

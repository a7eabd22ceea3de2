#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamarindle {

// Keeps percent signs out of the input paths handed to ffmpeg and ffprobe,
// which read "%d" and its kin as frame-number patterns. An absolute path that
// holds a "%" is replaced by a symbolic link with a neutral name in a private
// folder of the user's temporary directory; every other text passes unchanged.
//
// One object serves one helper invocation on one thread. cleanup() removes the
// folder; the destructor does the same for a path out that forgot it.
class InputAliases {
public:
    InputAliases() = default;
    ~InputAliases();
    InputAliases(const InputAliases&) = delete;
    InputAliases& operator=(const InputAliases&) = delete;

    // The path itself, or the path of a new link to it. Throws
    // std::filesystem::filesystem_error when the folder or the link cannot be
    // created.
    std::string alias(const std::string& path);

    // Removes the folder and its links, when one was made. Never fails.
    void cleanup() noexcept;

    // The folder of the links; none until the first alias.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace tamarindle

#pragma once

#include <filesystem>

namespace tamarindle {

// Removes a temporary file or folder and never fails. Folders that lost their
// write or search permission (a read-only subfolder in a staged result) are
// made the owner's again first, so their contents can go too; symbolic links
// are never followed.
void removeTemporaryItem(const std::filesystem::path& path) noexcept;

}  // namespace tamarindle

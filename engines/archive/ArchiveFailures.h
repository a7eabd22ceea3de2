#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/ConversionFailure.h"

namespace tamarindle {

// The failures every part of the archive engine shares, so that the same
// situation reads the same wherever it is found.

// An encrypted archive or entry; never carries details.
ConversionFailure archivePasswordFailure();

// Damaged or incomplete data; the details say what was found.
ConversionFailure archiveDamagedFailure(std::optional<std::string> details = std::nullopt);

// The archive is intact as far as can be told, but compressed or filtered by
// a method the reader lacks; the details keep the reader's own text.
ConversionFailure archiveUnsupportedMethodFailure(std::optional<std::string> details = std::nullopt);

// One volume of a split (multi-volume) archive.
ConversionFailure archiveSplitFailure();

// The archive's compression declares more memory (`bytes`) than the engine
// may take on this computer.
ConversionFailure archiveMemoryFailure(std::uint64_t bytes);

// The byte or entry ceiling of `ArchiveLimits` was passed.
ConversionFailure archiveLimitsFailure();

}  // namespace tamarindle

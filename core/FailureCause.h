#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/ConversionFailure.h"

namespace tamarindle {

// The files and folders a piece of work read from and wrote into.
struct WorkPlaces {
    std::vector<std::filesystem::path> sources;
    // The folder the result goes to.
    std::optional<std::filesystem::path> destination;
    // The staging folder inside it, once made.
    std::optional<std::filesystem::path> staging;
};

// Looks at the places of a piece of work again once it has failed, for a
// cause the failure's own words miss: an engine that could not open its
// source reads it as damaged, an encoder whose output folder vanished as
// having made no output, a helper that ran out of disk space as having met a
// damaged file. In this order:
// - a source that is gone: "The original file was moved or deleted …";
// - a source that cannot be opened for reading: the permission failure;
// - a destination or staging folder that is gone: "The folder for the
//   result was moved or deleted …";
// - a destination disk without room (less than 1 MiB or no free file
//   entries left): the no-space failure.
// Otherwise, and for a cancellation, a changed source and a failure that
// already names one of the file system's causes, the failure as it is.
// Must be called while the staging folder still holds what the work left.
ConversionFailure explainFailure(const ConversionFailure& failure, const WorkPlaces& places);

// The failures explainFailure gives for a source and for a destination that
// are gone.
ConversionFailure sourceGoneFailure(const std::filesystem::path& source);
ConversionFailure destinationGoneFailure(const std::filesystem::path& folder);

}  // namespace tamarindle

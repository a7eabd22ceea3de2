#pragma once

#include "core/ConversionFailure.h"

namespace tamarindle {

// The reader handed to a writer delivered more or fewer bytes than the
// entry's size.
ConversionFailure entryChangedSizeFailure();

// A file entry reached a writer without a reader for its data.
ConversionFailure fileEntryWithoutDataFailure();

}  // namespace tamarindle

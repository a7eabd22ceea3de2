/*
 * Builds the failures archive writers throw when an entry's data does not match its description: a
 * user-facing one for a wrong length, an engine one for a missing reader.
 */
#include "engines/archive/WriterFailures.h"

namespace tamarindle {

ConversionFailure entryChangedSizeFailure() {
    return ConversionFailure::failed("The archive is damaged or incomplete.",
                                     "Open it with an archive manager to check it, or get a new copy of the file.",
                                     "An entry changed size while copying.");
}

ConversionFailure fileEntryWithoutDataFailure() { return ConversionFailure::engine("A file entry has no data."); }

}  // namespace tamarindle

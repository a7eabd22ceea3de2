/*
 * Turns FileError values into standard error codes: make_error_code pairs the number with the
 * single category object here, whose message() later turns that number back into text.
 */
#include "core/FileError.h"

#include <string>

namespace tamarindle {

namespace {

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "Tamarindle.FileError"; }

    std::string message(int value) const override {
        // The cast is defined for any int, since a scoped enum's underlying type is int.
        switch (static_cast<FileError>(value)) {
        case FileError::noReadPermission:
            return "No permission to read the file";
        case FileError::noWritePermission:
            return "No permission to write the file";
        case FileError::invalidFileName:
            return "The file name is not valid on this volume";
        case FileError::outOfSpace:
            return "Out of space on the volume";
        case FileError::readOnlyVolume:
            return "The volume is read-only";
        }
        // Reached by numbers without an enumerator, such as 0, which std::error_code treats as no
        // error.
        return "Unknown file error";
    }
};

}  // namespace

const std::error_category& fileErrorCategory() {
    // Error categories are compared by address: one instance for the process.
    static const FileErrorCategory category;
    return category;
}

}  // namespace tamarindle

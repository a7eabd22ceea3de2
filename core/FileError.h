#pragma once

#include <system_error>

namespace tamarindle {

// File errors that are not plain errno values: a file operation of our own
// that knows more than the errno (reading versus writing, a name the volume
// rejects) reports one of these. ConversionFailure::initFromError maps each
// onto the errno whose explanation fits it.
enum class FileError {
    noReadPermission = 1,
    noWritePermission,
    invalidFileName,
    outOfSpace,
    readOnlyVolume,
};

const std::error_category& fileErrorCategory();

inline std::error_code make_error_code(FileError error) { return {static_cast<int>(error), fileErrorCategory()}; }

}  // namespace tamarindle

template <>
struct std::is_error_code_enum<tamarindle::FileError> : std::true_type {};

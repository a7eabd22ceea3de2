#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <memory>

namespace tamarindle {

// Opens a PDF with qpdf for reading: the empty password is tried, a damaged
// cross-reference table is rebuilt as qpdf does, and qpdf's warnings are
// collected (QPDF::getWarnings) instead of being printed on standard error.
// Throws qpdf's own exceptions: QPDFExc with error code qpdf_e_password when
// the empty password does not open the file, QPDFExc or std::runtime_error for
// a file that cannot be read or parsed.
std::unique_ptr<QPDF> openQpdf(const std::filesystem::path& file);
// The same over an input source of the caller's, such as a
// ClosedFileInputSource that holds no descriptor between reads.
std::unique_ptr<QPDF> openQpdf(std::shared_ptr<InputSource> input);

}  // namespace tamarindle

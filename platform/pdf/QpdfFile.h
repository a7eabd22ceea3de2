#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <memory>

namespace tamarindle {

// Opens a PDF with qpdf for reading: the empty password is tried, a damaged
// cross-reference table is rebuilt as qpdf does, and qpdf's warnings are
// collected (QPDF::getWarnings) instead of being printed on standard error.
// A trailer without /Size (one rebuilt from a damaged file may lack it) gets
// one, which qpdf's writer fills in: without it the files written from the
// document would have none.
// Throws qpdf's own exceptions: QPDFExc with error code qpdf_e_password when
// the empty password does not open the file, QPDFExc or std::runtime_error for
// a file that cannot be read or parsed.
std::unique_ptr<QPDF> openQpdf(const std::filesystem::path& file);
// The same over an input source of the caller's, such as a
// ClosedFileInputSource that holds no descriptor between reads.
std::unique_ptr<QPDF> openQpdf(std::shared_ptr<InputSource> input);

// The file's bytes read into memory, as an input for openQpdf, when it holds
// at most `budget` bytes, which are then taken from the budget; none when it
// is larger or cannot be read (the caller then reads the file itself, and
// meets its failure there). qpdf reads a
// file through stdio, seeking before every object: a merge of a hundred
// small files made over a hundred thousand seeks.
std::shared_ptr<InputSource> readIntoMemory(const std::filesystem::path& file, std::size_t& budget);

// Writes the document the writer was made for (without an output of its own)
// into a new file at the path, checked to the end: qpdf's own file output
// reports neither a failed last flush nor a failed close, so a full disk
// would leave a cut or empty file that passes for written. A file-system
// failure throws its POSIX failure for the file ("There isn't enough free
// space on the disk."); qpdf's own exceptions pass on.
void writeQpdfFile(QPDFWriter& writer, const std::filesystem::path& file);

}  // namespace tamarindle

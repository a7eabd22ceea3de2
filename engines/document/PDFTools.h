#pragma once

#include <filesystem>

#include "engines/document/PdfDocument.h"

namespace tamarindle {

// The PDF tools' shared operations.
struct PDFTools {
    // Opens a PDF for a tool. A file that cannot be opened, or has no page,
    // fails with ConversionFailure::invalid ("<name> is damaged or isn't a
    // PDF Tamarindle can read."); a locked one with ConversionFailure::failed
    // ("<name> is password-protected.") and a suggestion. No password is
    // ever tried.
    static PdfDocument openDocument(const std::filesystem::path& file);
};

}  // namespace tamarindle

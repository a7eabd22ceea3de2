#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace tamarindle::test {

// Has a word processor (LibreOffice, headless, with a private profile so
// conversions run side by side) turn the document into a PDF in the folder,
// and returns the PDF's path.
inline std::filesystem::path wordProcessorPdf(const std::filesystem::path& document, const TempDir& dir) {
    const auto quote = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
    const std::string profile = "file://" + (dir / "profile").string();
    EXPECT_EQ(runShell("cd " + quote(dir.path()) + " && HOME=" + quote(dir.path()) +
                       " soffice --headless --norestore -env:UserInstallation=" + profile +
                       " --convert-to pdf --outdir " + quote(dir / "pdf") + " " + quote(document) +
                       " > /dev/null 2>&1"),
              0);
    return dir / "pdf" / std::filesystem::path(document).filename().replace_extension(".pdf");
}

}  // namespace tamarindle::test

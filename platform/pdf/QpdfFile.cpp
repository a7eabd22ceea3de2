#include "platform/pdf/QpdfFile.h"

namespace tamarindle {

std::unique_ptr<QPDF> openQpdf(const std::filesystem::path& file) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(file.c_str(), "");
    return pdf;
}

}  // namespace tamarindle

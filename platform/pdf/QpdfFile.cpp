#include "platform/pdf/QpdfFile.h"

namespace tamarindle {

std::unique_ptr<QPDF> openQpdf(const std::filesystem::path& file) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(file.c_str(), "");
    return pdf;
}

std::unique_ptr<QPDF> openQpdf(std::shared_ptr<InputSource> input) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::move(input), "");
    return pdf;
}

}  // namespace tamarindle

#include "platform/pdf/QpdfFile.h"

#include <qpdf/Pipeline.hh>

#include "core/ConversionFailure.h"
#include "core/OutputFile.h"

namespace tamarindle {

namespace {

// qpdf's output into an OutputFile. The first failed write ends qpdf's work
// there instead of letting it write the rest of the document into nothing.
class OutputFilePipeline : public Pipeline {
public:
    explicit OutputFilePipeline(OutputFile& file) : Pipeline("output file", nullptr), file_(file) {}

    void write(const unsigned char* data, std::size_t length) override {
        if (!file_.write(data, length)) throw posixFailure(file_.error(), file_.path().string());
    }
    void finish() override {}

private:
    OutputFile& file_;
};

// qpdf writes a trailer's /Size only in place of the one it read, and a
// trailer recovered from a damaged file may have none: a cross-reference
// stream without /Size opens nowhere, a table without it only with repairs.
// The value is the writer's to fill in.
void giveTrailerSize(QPDF& pdf) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (trailer.isDictionary() && !trailer.hasKey("/Size")) {
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    }
}

}  // namespace

std::unique_ptr<QPDF> openQpdf(const std::filesystem::path& file) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(file.c_str(), "");
    giveTrailerSize(*pdf);
    return pdf;
}

std::unique_ptr<QPDF> openQpdf(std::shared_ptr<InputSource> input) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::move(input), "");
    giveTrailerSize(*pdf);
    return pdf;
}

void writeQpdfFile(QPDFWriter& writer, const std::filesystem::path& file) {
    OutputFile output(file);
    OutputFilePipeline pipeline(output);
    writer.setOutputPipeline(&pipeline);
    writer.write();
    output.finish();
}

}  // namespace tamarindle

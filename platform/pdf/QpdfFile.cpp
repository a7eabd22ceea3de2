#include "platform/pdf/QpdfFile.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ConversionFailure.h"
#include "core/Descriptor.h"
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

std::shared_ptr<InputSource> readIntoMemory(const std::filesystem::path& file, std::size_t& budget) {
    const Descriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (input.get() < 0 || ::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uintmax_t>(status.st_size) > budget)
        return nullptr;
    const auto size = static_cast<std::size_t>(status.st_size);
    auto buffer = std::make_unique<Buffer>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(input.get(), buffer->getBuffer() + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return nullptr;
        done += static_cast<std::size_t>(count);
    }
    // A file that changed size while it was read is left to the file reader.
    char more;
    if (::read(input.get(), &more, 1) != 0) return nullptr;
    auto source = std::make_shared<BufferInputSource>(file.string(), buffer.get(), true);
    (void)buffer.release();  // the source owns it now
    budget -= size;
    return source;
}

void writeQpdfFile(QPDFWriter& writer, const std::filesystem::path& file) {
    OutputFile output(file);
    OutputFilePipeline pipeline(output);
    writer.setOutputPipeline(&pipeline);
    writer.write();
    output.finish();
}

}  // namespace tamarindle

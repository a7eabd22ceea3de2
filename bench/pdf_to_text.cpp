// pdf_to_text FILE OUT: writes the text of every page of the PDF FILE to OUT
// the way a conversion does. Timed as a whole process beside poppler's own
// tool, for example:
//   time bench/pdf_to_text big.pdf big.txt    vs    time pdftotext big.pdf big.txt
#include <clocale>
#include <csignal>
#include <cstdio>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/document/DocumentEngine.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_to_text FILE OUT\n");
        return 2;
    }
    try {
        const tamarindle::PdfDocument document = tamarindle::DocumentEngine::openPDF(argv[1]);
        const tamarindle::EngineRunner runner(std::filesystem::temp_directory_path());
        const tamarindle::RouteOutcome outcome = tamarindle::DocumentEngine{}.pdfToText(document, argv[2], runner);
        for (const std::string& notice : outcome.notices) std::printf("%s\n", notice.c_str());
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

// pdf_to_text [--again] FILE OUT: writes the text of every page of the PDF
// FILE to OUT the way a conversion does. Timed as a whole process beside
// poppler's own tool, for example:
//   time bench/pdf_to_text big.pdf big.txt    vs    time pdftotext big.pdf big.txt
// With --again the conversion is made twice in the process and the second is
// timed, as a running program converts every PDF after its first (see
// RunAgain.h); OUT is removed after each.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "RunAgain.h"
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/document/DocumentEngine.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    const bool again = argc > 1 && std::strcmp(argv[1], "--again") == 0;
    if (again) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_to_text [--again] FILE OUT\n");
        return 2;
    }
    const auto convert = [&] {
        const tamarindle::PdfDocument document = tamarindle::DocumentEngine::openPDF(argv[1]);
        const tamarindle::EngineRunner runner(std::filesystem::temp_directory_path());
        const tamarindle::RouteOutcome outcome = tamarindle::DocumentEngine{}.pdfToText(document, argv[2], runner);
        if (!again)
            for (const std::string& notice : outcome.notices) std::printf("%s\n", notice.c_str());
    };
    try {
        if (again) tamarindle::bench::runAgain(convert, [&] { std::filesystem::remove(argv[2]); });
        else convert();
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

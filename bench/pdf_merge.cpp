// pdf_merge OUT IN...: merges the PDFs IN, in order, into OUT the way the
// merge tool does. Timed as a whole process beside qpdf (bench/pdf-bench.sh):
//   time bench/pdf_merge out.pdf parts/*.pdf    vs    time qpdf --empty --pages parts/*.pdf -- out.pdf
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
#include "engines/document/PDFTools.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pdf_merge OUT IN...\n");
        return 2;
    }
    const std::vector<std::filesystem::path> sources(argv + 2, argv + argc);
    try {
        tamarindle::PDFTools::merge(sources, argv[1], tamarindle::EngineRunner(), tamarindle::ProgressScope::silent());
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

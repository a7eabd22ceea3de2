// pdf_merge [--again] OUT IN...: merges the PDFs IN, in order, into OUT the
// way the merge tool does. Timed as a whole process beside qpdf
// (bench/pdf-bench.sh):
//   time bench/pdf_merge out.pdf parts/*.pdf    vs    time qpdf --empty --pages parts/*.pdf -- out.pdf
// With --again the merge is made twice in the process and the second is
// timed, as a running program makes every merge after its first PDF work (see
// RunAgain.h); OUT is removed after each.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "RunAgain.h"
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
#include "engines/document/PDFTools.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    const bool again = argc > 1 && std::strcmp(argv[1], "--again") == 0;
    if (again) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: pdf_merge [--again] OUT IN...\n");
        return 2;
    }
    const std::vector<std::filesystem::path> sources(argv + 2, argv + argc);
    const auto merge = [&] {
        tamarindle::PDFTools::merge(sources, argv[1], tamarindle::EngineRunner(), tamarindle::ProgressScope::silent());
    };
    try {
        if (again) tamarindle::bench::runAgain(merge, [&] { std::filesystem::remove(argv[1]); });
        else merge();
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

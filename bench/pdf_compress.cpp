// pdf_compress [--strong] IN OUT: writes IN again as the compress tool does.
// Timed as a whole process, and its size compared, beside Ghostscript's
// "ebook" rewrite (bench/pdf-bench.sh):
//   time bench/pdf_compress in.pdf out.pdf    vs
//   time gs -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -dNOPAUSE -dBATCH -sOutputFile=gs.pdf in.pdf
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "engines/document/PDFTools.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    const bool strong = argc == 4 && std::strcmp(argv[1], "--strong") == 0;
    if (argc != 3 && !strong) {
        std::fprintf(stderr, "usage: pdf_compress [--strong] IN OUT\n");
        return 2;
    }
    try {
        tamarindle::PDFTools::compress(argv[argc - 2], argv[argc - 1], strong, tamarindle::EngineRunner());
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

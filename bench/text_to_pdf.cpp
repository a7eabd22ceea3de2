// text_to_pdf FILE OUT: reads a text file the way a conversion does (decoding,
// clean-up) and lays it into the PDF OUT. Timed as a whole process; the time
// should grow linearly with the text, for example:
//   for n in 1 2 4 8; do time bench/text_to_pdf text-${n}MB.txt out.pdf; done
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "core/ConversionFailure.h"
#include "engines/document/DocumentEngine.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc != 3) {
        std::fprintf(stderr, "usage: text_to_pdf FILE OUT\n");
        return 2;
    }
    try {
        const std::string text = tamarindle::DocumentEngine::readTextSource(argv[1]);
        tamarindle::DocumentEngine{}.textToPDF(text, argv[2], std::filesystem::path(argv[1]).stem().string());
    } catch (const tamarindle::ConversionFailure& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}

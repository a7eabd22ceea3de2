// image_decode FILE...: opens each file through the image source and decodes
// its first frame once, upright, the way a conversion does. Meant to be timed
// as a whole process beside another decoder, for example:
//   time bench/image_decode photo.jpg    vs    time vips avg photo.jpg
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc < 2) {
        std::fprintf(stderr, "usage: image_decode FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const auto source = tamarindle::ImageEngine::openSource(argv[i]);
            const auto bitmap = tamarindle::ImageEngine::decode(source, 0);
            std::printf("%s: %ux%u, %d bits, %d components\n", argv[i], bitmap.width(), bitmap.height(),
                        bitmap.bitsPerComponent(), bitmap.components());
        } catch (const tamarindle::ConversionFailure& failure) {
            std::fprintf(stderr, "%s: %s\n", argv[i], failure.errorDescription().c_str());
            status = 1;
        }
    }
    return status;
}

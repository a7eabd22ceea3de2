// archive_convert SRC DEST: converts SRC once through the archive engine into
// DEST, the format chosen by DEST's extension (zip, tar, tar.gz, rar) at the
// default level 6; any other DEST is a folder that SRC is extracted into.
// Meant to be timed as a whole process beside bsdtar on the same input (see
// archive-bench.sh, which makes a 1 GB ZIP and runs both):
//   archive_convert in.zip out.tar      vs   bsdtar -cf out.tar --format pax @in.zip
//   archive_convert in.zip out.tar.gz   vs   bsdtar -czf out.tar.gz --format pax @in.zip
//   archive_convert in.zip folder       vs   bsdtar -xf in.zip -C folder
#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/RemoveTemporaryItem.h"
#include "core/Uuid.h"
#include "engines/archive/ArchiveEngine.h"

#include <sys/stat.h>

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace tamarindle;
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc != 3) {
        std::fprintf(stderr, "usage: archive_convert SRC DEST\n");
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const std::filesystem::path destination = std::filesystem::absolute(argv[2]);
    const auto format = FileFormat::fromFileName(destination.filename().string());
    const bool convert = format && (*format == FileFormat::zip || *format == FileFormat::tar ||
                                    *format == FileFormat::gzip || *format == FileFormat::rar);
    const auto workspace = destination.parent_path() / (".archive-bench-" + Uuid::random().text());
    try {
        if (convert) {
            ::mkdir(workspace.c_str(), 0700);
            ConversionSettings settings;
            settings.compression = 6;
            ArchiveEngine::convert(source, *format, destination, settings, EngineRunner(), workspace);
            removeTemporaryItem(workspace);
        } else {
            ArchiveEngine::extract(source, destination);
        }
    } catch (const ConversionFailure& failure) {
        removeTemporaryItem(workspace);
        std::fprintf(stderr, "%s\n%s\n", failure.errorDescription().c_str(),
                     failure.details().value_or("").c_str());
        return 1;
    }
    return 0;
}

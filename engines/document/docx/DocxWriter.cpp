#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/RemoveItemQuietly.h"
#include "core/Uuid.h"
#include "core/WholeFile.h"
#include "engines/document/docx/DocxPackage.h"

namespace tamarindle {

namespace {

void makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw posixFailure(error, folder.string());
    }
}

// Removes the package folder however the call ends.
struct FolderRemoval {
    std::filesystem::path folder;
    ~FolderRemoval() { removeItemQuietly(folder); }
};

}  // namespace

void DocxPackage::writeDOCX(const std::vector<DOCXBlock>& blocks, const std::filesystem::path& output,
                               const EngineRunner& runner, const std::filesystem::path& workspace, PageSize page) {
    // zip would add to an existing archive rather than replace it.
    if (std::filesystem::symlink_status(output).type() != std::filesystem::file_type::not_found) {
        throw posixFailure(EEXIST, output.string());
    }
    const DocxPackage package = DocxPackage::build(blocks, page);
    const std::filesystem::path folder = workspace / ("docx-" + Uuid::random().text());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        throw posixFailure(error, folder.string());
    }
    const FolderRemoval removal{folder};
    for (const char* sub : {"_rels", "word", "word/_rels", "word/media"}) makeFolder(folder / sub);
    constexpr int newFile = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    for (const DocxPackage::File& file : package.media) writeWholeFile(folder / file.path, file.bytes, newFile, 0644);
    for (const DocxPackage::File& file : package.parts) writeWholeFile(folder / file.path, file.bytes, newFile, 0644);

    std::vector<std::string> arguments{"-q", "-X", "-D", "-nw", std::filesystem::absolute(output).string()};
    for (std::string& path : package.zipOrder()) arguments.push_back(std::move(path));
    // zip also takes options from these variables ("-P secret" would encrypt
    // the package); empty values give it none.
    const std::map<std::string, std::string> environment{{"ZIP", ""}, {"ZIPOPT", ""}};
    runner.run("/usr/bin/zip", arguments, workspace, folder, false, environment);
    // zip writes "name.zip" instead when the name has no extension: a package
    // that is not where it was asked for must not pass as written.
    if (std::filesystem::symlink_status(output).type() != std::filesystem::file_type::regular) {
        removeItemQuietly(std::filesystem::path(output).concat(".zip"));
        throw ConversionFailure::engine("The DOCX package could not be written.");
    }
}

}  // namespace tamarindle

#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engines/document/docx/DocxBlock.h"
#include "engines/document/docx/PageSize.h"

namespace tamarindle {

class EngineRunner;

// The files of a WordprocessingML package (transitional ECMA-376), built in
// memory from body blocks and a page size: the XML parts and the pictures,
// each with its path inside the package. It needs nothing but the core, so
// every engine that writes DOCX links it.
struct DocxPackage {
    struct File {
        std::string path;
        std::string bytes;
    };

    // The pictures (word/media/imageN.ext) in numbering order.
    std::vector<File> media;
    // The XML parts in the order they are written: "[Content_Types].xml",
    // "_rels/.rels", "word/document.xml", "word/styles.xml",
    // "word/_rels/document.xml.rels".
    std::vector<File> parts;

    static DocxPackage build(const std::vector<DOCXBlock>& blocks, PageSize page);

    // The package paths in the order zip stores them: the content types
    // first, then the pictures, then the other parts.
    std::vector<std::string> zipOrder() const;

    // Writes the blocks as a DOCX package at `output`, on pages of `page`
    // (each side clamped to 72...1584 points): the parts go into a private
    // "docx-<UUID>" folder inside `workspace`, which /usr/bin/zip, run through
    // the runner, packs into `output`. The folder is gone when this returns,
    // whether it succeeded or not. `output` must not exist yet (an existing
    // file throws the EEXIST failure) and should end in ".docx": zip writes
    // a name without an extension as "name.zip", which fails as unwritten.
    static void writeDOCX(const std::vector<DOCXBlock>& blocks, const std::filesystem::path& output,
                          const EngineRunner& runner, const std::filesystem::path& workspace, PageSize page);

    // One w:p element for the text.
    static std::string paragraphXML(std::string_view text);
    // The text safe for XML character data and attribute values: characters
    // XML 1.0 does not allow or discourages dropped, & < > and " escaped.
    static std::string escapeXML(std::string_view text);
    // Whether the first letter is of a right-to-left script (Hebrew, Arabic
    // and their neighbours).
    static bool isRightToLeft(std::string_view text);
};

}  // namespace tamarindle

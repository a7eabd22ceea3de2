#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/document/DocumentEngine.h"
#include "engines/document/DocxBlock.h"

namespace tamarindle {

// The files of a WordprocessingML package (transitional ECMA-376), built in
// memory from body blocks and a page size: the XML parts and the pictures,
// each with its path inside the package.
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

};

}  // namespace tamarindle

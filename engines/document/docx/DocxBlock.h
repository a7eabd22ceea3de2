#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tamarindle {

// A picture embedded in a DOCX body: the bytes of a complete image file, its
// extension in the package ("png" or "jpeg") and its natural size in points
// (finite, not negative).
struct DOCXPicture {
    std::vector<std::uint8_t> data;
    std::string fileExtension;
    double width = 0;
    double height = 0;
    friend bool operator==(const DOCXPicture&, const DOCXPicture&) = default;
};

// A paragraph's text: line feeds become line breaks, tabs tab characters.
struct DOCXParagraph {
    std::string text;
    friend bool operator==(const DOCXParagraph&, const DOCXParagraph&) = default;
};

struct DOCXPageBreak {
    friend bool operator==(const DOCXPageBreak&, const DOCXPageBreak&) = default;
};

// One item of a DOCX document body, in this order of cases: a paragraph, a
// picture, a page break.
using DOCXBlock = std::variant<DOCXParagraph, DOCXPicture, DOCXPageBreak>;

}  // namespace tamarindle

/*
 * Builds the parts of a DOCX package in memory, as XML strings and picture bytes under their
 * package paths. The build step walks the blocks once and grows two strings side by side, the
 * document body and the picture relationships, tied together by one picture counter. It then wraps
 * both in their enclosing parts and adds the fixed ones. Paragraph text goes through the splitter
 * for line feeds and tabs, then the escaper, before it reaches the body. The order for writing the
 * archive is derived afterwards from the finished package.
 */
#include "engines/document/docx/DocxPackage.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view packageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view relationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Page sides are held between 1 and 22 inches, in points.
constexpr double minimumSide = 72;
constexpr double maximumSide = 1584;
// An inch is 914400 EMU and 72 points, hence 12700 to the point.
constexpr double emuPerPoint = 12700;

// Twentieths of a point, rounded to the nearest: 595.28 points gives 11905.6 and so "11906".
std::string twips(double points) { return formatInteger(std::llround(points * 20)); }

// Page size, orientation and margin of the one section.
struct PageGeometry {
    // Members are initialised in the order declared here, and margin and landscape are computed
    // from the clamped width and height, so those two must stay first.
    double width;
    double height;
    // An eighth of the shorter side, at most 72 points: a 420 by 595 page gets 52.5, a 612 by 792
    // page gets 72. Two margins take at most a quarter of a side, so the area left for content
    // stays positive.
    double margin;
    bool landscape;

    explicit PageGeometry(PageSize page)
        : width(std::clamp(page.width, minimumSide, maximumSide)),
          height(std::clamp(page.height, minimumSide, maximumSide)),
          margin(std::min(std::min(width, height) / 8, 72.0)),
          landscape(width > height) {}

    double areaWidth() const { return width - 2 * margin; }
    double areaHeight() const { return height - 2 * margin; }
};

// Scaled points as whole EMU. The floor of 1 gives a picture with a zero side, or one scaled to
// almost nothing, a positive extent.
std::string extent(double points, double scale) {
    return formatInteger(std::max(std::llround(scale * points * emuPerPoint), 1LL));
}

// An inline picture in a paragraph of its own. The number counts from 1 and serves as the
// drawing's id; cx and cy are EMU and appear twice, in the inline extent and in the shape's
// transform, which must agree. The file name goes into an attribute unescaped, so it must hold no
// character special to XML.
std::string drawingParagraph(int number, const std::string& fileName, const std::string& cx, const std::string& cy) {
    const std::string n = formatInteger(number);
    std::string xml = "<w:p><w:r><w:drawing>";
    xml += R"(<wp:inline distT="0" distB="0" distL="0" distR="0">)";
    xml += R"(<wp:extent cx=")" + cx + R"(" cy=")" + cy + R"("/>)";
    xml += R"(<wp:effectExtent l="0" t="0" r="0" b="0"/>)";
    xml += R"(<wp:docPr id=")" + n + R"(" name="Picture )" + n + R"("/>)";
    xml += R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)";
    xml += R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)";
    xml += R"(<pic:nvPicPr><pic:cNvPr id=")" + n + R"(" name=")" + fileName + R"("/>)";
    xml += R"(<pic:cNvPicPr><a:picLocks noChangeAspect="1"/></pic:cNvPicPr></pic:nvPicPr>)";
    // Must equal the id that build writes for this picture. It is one above the picture number
    // because rId1 belongs to the styles part: picture 1 is rId2.
    xml += R"(<pic:blipFill><a:blip r:embed="rId)" + formatInteger(number + 1) +
           R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)";
    xml += R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx=")" + cx + R"(" cy=")" + cy +
           R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)";
    xml += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    return xml;
}

// Pictures get their type from their extension, so another image format needs its own Default
// entry here. The two Override entries are needed because the xml default would label the document
// and styles as plain XML.
std::string contentTypes() {
    std::string xml(declaration);
    xml += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
    xml += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
    xml += R"(<Default Extension="xml" ContentType="application/xml"/>)";
    xml += R"(<Default Extension="png" ContentType="image/png"/>)";
    xml += R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)";
    xml += R"(<Override PartName="/word/document.xml" )"
           R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
    xml += R"(<Override PartName="/word/styles.xml" )"
           R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)";
    xml += "</Types>";
    return xml;
}

// The type is only the last segment, joined to the common prefix. Targets are relative to the
// folder of the part that owns the relationship: "media/image1.png" from word/document.xml means
// word/media/image1.png. The values are not escaped here.
std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
    std::string xml = R"(<Relationship Id=")";
    xml += id;
    xml += R"(" Type=")";
    xml += relationshipTypes;
    xml += '/';
    xml += type;
    xml += R"(" Target=")";
    xml += target;
    xml += R"("/>)";
    return xml;
}

std::string relationships(const std::string& entries) {
    std::string xml(declaration);
    xml += R"(<Relationships xmlns=")";
    xml += packageRelationships;
    xml += R"(">)";
    xml += entries;
    xml += "</Relationships>";
    return xml;
}

std::string document(const std::string& body, const PageGeometry& page) {
    std::string xml(declaration);
    // The picture markup uses the wp, a, pic and r prefixes without declaring them, so each has to
    // be declared on this root element.
    xml += R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
           R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
           R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)";
    xml += "<w:body>";
    xml += body;
    // The section properties must be the last child of the body. Width and height are already
    // those of the page as seen; the orientation attribute added for landscape does not swap them.
    xml += R"(<w:sectPr><w:pgSz w:w=")" + twips(page.width) + R"(" w:h=")" + twips(page.height) + '"';
    if (page.landscape) xml += R"( w:orient="landscape")";
    xml += "/>";
    const std::string m = twips(page.margin);
    xml += R"(<w:pgMar w:top=")" + m + R"(" w:right=")" + m + R"(" w:bottom=")" + m + R"(" w:left=")" + m +
           R"(" w:header="720" w:footer="720" w:gutter="0"/>)";
    xml += "</w:sectPr></w:body></w:document>";
    return xml;
}

std::string styles() {
    std::string xml(declaration);
    xml += R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    // Sizes are in half-points, so 22 is 11 points. Below, spacing of 120 twips is 6 points after
    // a paragraph, and a line value of 264 in 240ths is 1.1 lines.
    xml += R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:rPrDefault>)";
    xml += R"(<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr>)"
           R"(</w:pPrDefault></w:docDefaults>)";
    xml += R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>)"
           R"(<w:qFormat/></w:style>)";
    xml += "</w:styles>";
    return xml;
}

// XML 1.0 forbids the control characters below 0x20 other than tab, line feed and carriage return,
// and also 0xFFFE and 0xFFFF. The range 0x7F to 0x9F is legal but discouraged; it is dropped too,
// except 0x85, the next-line character.
bool isDroppedFromXml(UChar32 scalar) {
    return (scalar < 0x20 && scalar != 0x09 && scalar != 0x0A && scalar != 0x0D) ||
           (scalar >= 0x7F && scalar <= 0x84) || (scalar >= 0x86 && scalar <= 0x9F) || scalar == 0xFFFE ||
           scalar == 0xFFFF;
}

// The ranges are taken whole: an Arabic-Indic digit such as U+0660 counts as much as a Hebrew
// letter such as U+05D0.
bool isRightToLeftScalar(UChar32 scalar) {
    return (scalar >= 0x0590 && scalar <= 0x08FF) || (scalar >= 0xFB1D && scalar <= 0xFDFF) ||
           (scalar >= 0xFE70 && scalar <= 0xFEFF);
}

// An empty piece adds nothing, so two tabs in a row give just two tab elements. A piece that
// escapes to nothing still leaves an empty text element. The preserve attribute keeps leading and
// trailing spaces.
void appendTextElement(std::string& run, std::string_view piece) {
    if (piece.empty()) return;
    const std::string escaped = DocxPackage::escapeXML(piece);
    if (escaped.empty()) {
        run += R"(<w:t xml:space="preserve"/>)";
        return;
    }
    run += R"(<w:t xml:space="preserve">)";
    run += escaped;
    run += "</w:t>";
}

}  // namespace

// The result fits both element text and double-quoted attributes; apostrophes stay as they are, so
// it does not suit single-quoted ones. Dropped characters leave no gap: "a", 0x01, "b" becomes
// "ab".
std::string DocxPackage::escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        // U8_NEXT moves index past the whole sequence, so the start is kept to copy the
        // character's original bytes, two of them for "é".
        const std::int32_t start = index;
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        // Bytes that are not UTF-8 cannot appear in an XML part either.
        if (scalar < 0 || isDroppedFromXml(scalar)) continue;
        switch (scalar) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    return out;
}

// The first right-to-left or alphabetic character decides; digits, spaces and punctuation before
// it are passed over. Text with neither kind counts as left to right.
bool DocxPackage::isRightToLeft(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) continue;
        // This test has to come before the alphabetic one, since Hebrew and Arabic letters are
        // alphabetic as well and would otherwise answer false.
        if (isRightToLeftScalar(scalar)) return true;
        if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)) return false;
    }
    return false;
}

// Splits at line feeds, then each line at tabs, writing the separator before every piece but the
// first: "a\tb\nc" gives text a, tab, text b, break, text c. A trailing line feed still yields a
// break, as the empty line after it is visited. Empty text gives a paragraph without a run.
std::string DocxPackage::paragraphXML(std::string_view text) {
    std::string run;
    std::size_t lineStart = 0;
    for (bool firstLine = true;; firstLine = false) {
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        if (!firstLine) run += "<w:br/>";
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        std::size_t pieceStart = 0;
        for (bool firstPiece = true;; firstPiece = false) {
            const std::size_t pieceEnd = std::min(line.find('\t', pieceStart), line.size());
            if (!firstPiece) run += "<w:tab/>";
            appendTextElement(run, line.substr(pieceStart, pieceEnd - pieceStart));
            if (pieceEnd == line.size()) break;
            pieceStart = pieceEnd + 1;
        }
        if (lineEnd == text.size()) break;
        lineStart = lineEnd + 1;
    }

    // Judged once on the whole text, so all its lines share one direction, set on both the
    // paragraph and the run.
    const bool rightToLeft = isRightToLeft(text);
    std::string xml = "<w:p>";
    if (rightToLeft) xml += "<w:pPr><w:bidi/></w:pPr>";
    // A non-empty text always gives a run, even one whose characters all
    // vanish in escaping.
    if (!text.empty()) {
        xml += "<w:r>";
        if (rightToLeft) xml += "<w:rPr><w:rtl/></w:rPr>";
        xml += run;
        xml += "</w:r>";
    }
    xml += "</w:p>";
    return xml;
}

DocxPackage DocxPackage::build(const std::vector<DOCXBlock>& blocks, PageSize pageSize) {
    const PageGeometry page(pageSize);
    DocxPackage package;
    std::string body;
    std::string imageRelationships;
    int pictureNumber = 0;
    for (const DOCXBlock& block : blocks) {
        if (const auto* paragraph = std::get_if<DOCXParagraph>(&block)) {
            body += DocxPackage::paragraphXML(paragraph->text);
        } else if (std::holds_alternative<DOCXPageBreak>(block)) {
            body += R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";
        } else {
            // The remaining case is taken to be a picture; a new kind of block would reach this
            // line and std::get would throw.
            const auto& picture = std::get<DOCXPicture>(block);
            const int n = ++pictureNumber;
            const std::string fileName = "image" + formatInteger(n) + "." + picture.fileExtension;
            package.media.push_back(
                File{"word/media/" + fileName, std::string(picture.data.begin(), picture.data.end())});
            // One factor for both sides keeps the proportions, and the 1.0 prevents enlarging. On
            // a 612 by 792 page the area is 468 by 648, so a 936 by 500 picture is halved to 468
            // by 250 points. A zero side divides to infinity and so does not limit the scale.
            const double scale =
                std::min({1.0, page.areaWidth() / picture.width, page.areaHeight() / picture.height});
            body += drawingParagraph(n, fileName, extent(picture.width, scale), extent(picture.height, scale));
            imageRelationships += relationship("rId" + formatInteger(n + 1), "image", "media/" + fileName);
        }
    }
    package.parts = {
        File{"[Content_Types].xml", contentTypes()},
        File{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "word/document.xml"))},
        File{"word/document.xml", document(body, page)},
        File{"word/styles.xml", styles()},
        File{"word/_rels/document.xml.rels",
             relationships(relationship("rId1", "styles", "styles.xml") + imageRelationships)},
    };
    return package;
}

// Puts the first part, the content types, ahead of the media, then the other parts in their stored
// order. Needs at least one part, which build ensures, and relies on build listing the content
// types first.
std::vector<std::string> DocxPackage::zipOrder() const {
    std::vector<std::string> order{parts.front().path};
    for (const File& file : media) order.push_back(file.path);
    for (std::size_t i = 1; i < parts.size(); ++i) order.push_back(parts[i].path);
    return order;
}

}  // namespace tamarindle

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"
#include "engines/document/PdfDocument.h"

namespace tamarindle {

// The selectable text of a PDF page as lines and paragraphs that keep their
// height on the page, for documents that interleave text and pictures.
// Reads only; never fails.
struct PdfTextLayout {
    // One line as the PDF reader orders the page's text.
    struct Line {
        // Cleaned (line ends, controls, presentation forms), not trimmed.
        std::string text;
        // Bounds in the displayed page's space: origin at its lower-left
        // corner, y up, so a higher line has a larger maxY.
        Rect rect;
        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Paragraph {
        std::string text;
        // The maxY of its first line; 0 for paragraphs of a page without lines.
        double top = 0;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };

    // The page's lines in the reader's order, without those that hold only
    // spaces and tabs. Empty also when the reader's boxes do not match its
    // text one to one.
    static std::vector<Line> lines(const PdfPage& page);

    // The page's paragraphs: its lines grouped, or when it has none, the
    // lines of its text without positions.
    static std::vector<Paragraph> paragraphs(const PdfPage& page);

    // The lines as the reader gives them: its text, one box per Unicode
    // scalar (top-left origin, as the displayed page of that height shows
    // it). Empty when the counts differ.
    static std::vector<Line> linesOf(std::string_view text, const std::vector<Rect>& boxes, double pageHeight);

    // Groups lines into paragraphs by the gaps, indents, short lines and
    // columns between them; the lines must not be empty.
    static std::vector<Paragraph> group(const std::vector<Line>& lines);

    // One paragraph of the lines, each trimmed of spaces and tabs and joined
    // by one space, or by none after a hyphen or between two CJK characters.
    static Paragraph join(const std::vector<Line>& lines);

    // The paragraphs of a page text without lines: one per line of the
    // cleaned text, blank lines inside it included, each at top 0.
    static std::vector<Paragraph> unplaced(std::string_view pageText);
};

}  // namespace tamarindle

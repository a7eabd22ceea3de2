/*
 * Rebuilds lines and paragraphs from a page's characters and their boxes. `paragraphs` asks
 * `lines`, which takes the text and rectangles from Poppler and passes them to `linesOf`; the
 * result goes through `group`, which closes each paragraph with `join`. When no line comes out,
 * `unplaced` splits the plain page text instead, without positions. The vertical axis is flipped
 * once, in `linesOf`, so the grouping rules after it work with y pointing up. The functions share
 * no state.
 */
#include "engines/document/PdfTextLayout.h"

#include <poppler.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "engines/document/DocumentEngine.h"

namespace tamarindle {

namespace {

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// U_SENTINEL is negative, as is what U8_NEXT gives for malformed bytes, so `isCJK` answers false
// for both an empty text and a broken one.
UChar32 firstScalar(std::string_view text) {
    if (text.empty()) return U_SENTINEL;
    std::int32_t index = 0;
    UChar32 scalar;
    U8_NEXT(bytesOf(text), index, static_cast<std::int32_t>(text.size()), scalar);
    return scalar;
}

UChar32 lastScalar(std::string_view text) {
    if (text.empty()) return U_SENTINEL;
    auto index = static_cast<std::int32_t>(text.size());
    UChar32 scalar;
    U8_PREV(bytesOf(text), 0, index, scalar);
    return scalar;
}

// Trims scalars for which `strip` holds from both ends.
template <typename Strip>
std::string_view trimmed(std::string_view text, Strip strip) {
    // Offsets are 32-bit because the U8_ macros work with that type. Both loops step by whole
    // scalars, so the cut never falls inside a multi-byte character.
    std::int32_t start = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 scalar;
        U8_NEXT(bytesOf(text), next, end, scalar);
        if (!strip(scalar)) break;
        start = next;
    }
    while (end > start) {
        std::int32_t before = end;
        UChar32 scalar;
        U8_PREV(bytesOf(text), start, before, scalar);
        if (!strip(scalar)) break;
        end = before;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Space separators and tab: line breaks are not trimmed here.
std::string_view trimmedOfSpaces(std::string_view text) {
    // The sign test keeps the negative value of a malformed sequence away from the ICU lookup;
    // such bytes end the trimming and stay in the text.
    return trimmed(text, [](UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); });
}

bool isCJK(UChar32 c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The last three cases are the ideographic full stop and the full-width exclamation and question
// marks. A sentence that closes with a quotation mark or bracket does not count.
bool endsSentence(std::string_view text) {
    const UChar32 last = lastScalar(trimmedOfSpaces(text));
    switch (last) {
    case '.':
    case '!':
    case '?':
    case ':':
    case ';':
    case 0x3002:
    case 0xFF01:
    case 0xFF1F:
        return true;
    default:
        return false;
    }
}

// The text of a line as the reader gives it, cleaned: line ends made spaces,
// presentation forms expanded.
std::string cleanLine(std::string_view raw) {
    std::string text = DocumentEngine::normalizedText(raw);
    // `linesOf` splits at '\n' alone, so a carriage return inside a line gets here and leaves
    // `normalizedText` as '\n'. It must become a space, or one Line would hold two.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return DocumentEngine::expandPresentationForms(text);
}

}  // namespace

std::vector<PdfTextLayout::Line> PdfTextLayout::linesOf(std::string_view text, const std::vector<Rect>& boxes,
                                                        double pageHeight) {
    std::vector<Line> lines;
    std::size_t box = 0;
    std::int32_t index = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t lineStart = 0;
    std::optional<Rect> bounds;  // y down, as the reader gives them

    // Closes the line that runs from `lineStart` to `lineEnd`. The bounds are reset even when the
    // line is dropped, or the next one would inherit the box of a blank line.
    const auto finishLine = [&](std::int32_t lineEnd) {
        std::string cleaned = cleanLine(text.substr(static_cast<std::size_t>(lineStart),
                                                    static_cast<std::size_t>(lineEnd - lineStart)));
        if (bounds && !trimmedOfSpaces(cleaned).empty()) {
            // Flips the box to y up: on a page 800 high, a box with y 100 and height 12 has its
            // lower edge at 112, so it gets y 688 and a maxY of 700.
            lines.push_back(Line{std::move(cleaned),
                                 Rect{bounds->x, pageHeight - bounds->maxY(), bounds->width, bounds->height}});
        }
        bounds.reset();
    };

    while (index < length) {
        const std::int32_t start = index;
        UChar32 scalar;
        U8_NEXT(bytesOf(text), index, length, scalar);
        // Every scalar uses up one box, a line break included. Running out means the pairing is
        // off somewhere, and then no position can be relied on, so all lines are given up.
        if (box >= boxes.size()) return {};
        const Rect glyph = boxes[box++].standardized();
        if (scalar == '\n') {
            // The box of the line break itself is consumed but not added to the bounds, and
            // `start` leaves the break out of the text.
            finishLine(start);
            lineStart = index;
            continue;
        }
        if (!bounds) {
            bounds = glyph;
        } else {
            const double left = std::min(bounds->x, glyph.x), top = std::min(bounds->y, glyph.y);
            const double right = std::max(bounds->maxX(), glyph.maxX()),
                         bottom = std::max(bounds->maxY(), glyph.maxY());
            bounds = Rect{left, top, right - left, bottom - top};
        }
    }
    if (box != boxes.size()) return {};
    // The last line has no break after it. If the text ends with one, the bounds are empty here
    // and nothing is added.
    finishLine(length);
    return lines;
}

std::vector<PdfTextLayout::Line> PdfTextLayout::lines(const PdfPage& page) {
    char* text = poppler_page_get_text(page.handle());
    PopplerRectangle* rectangles = nullptr;
    guint count = 0;
    std::vector<Rect> boxes;
    // If the layout call fails, `boxes` stays empty, `linesOf` finds the counts unequal for any
    // non-empty text, and `paragraphs` falls back to the plain text.
    if (text && poppler_page_get_text_layout(page.handle(), &rectangles, &count)) {
        boxes.reserve(count);
        for (guint i = 0; i < count; ++i) {
            const PopplerRectangle& r = rectangles[i];
            boxes.push_back(Rect{r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1});
        }
    }
    std::vector<Line> result = text ? linesOf(text, boxes, page.height()) : std::vector<Line>{};
    // Both buffers belong to the caller; g_free accepts null, so the failure paths need no test.
    g_free(rectangles);
    g_free(text);
    return result;
}

std::vector<PdfTextLayout::Paragraph> PdfTextLayout::paragraphs(const PdfPage& page) {
    const std::vector<Line> found = lines(page);
    if (found.empty()) return unplaced(page.text());
    return group(found);
}

std::vector<PdfTextLayout::Paragraph> PdfTextLayout::group(const std::vector<Line>& lines) {
    std::vector<double> heights;
    double left = INFINITY, right = -INFINITY;
    for (const Line& line : lines) {
        // Lines without height would pull the median down, but they still count for the left and
        // right edges.
        if (line.rect.height > 0) heights.push_back(line.rect.height);
        left = std::min(left, line.rect.x);
        right = std::max(right, line.rect.maxX());
    }
    std::sort(heights.begin(), heights.end());
    // The median keeps a few large headings from stretching the limits: heights 10, 12, 12 and 30
    // give 12. For an even count it is the upper of the middle two.
    const double lineHeight = heights.empty() ? 12 : heights[heights.size() / 2];
    const double width = right - left;
    // In a narrow block, line ends say little about paragraphs, so the short-line rule needs more
    // than 80 points of width at a line height of 12.
    const bool wide = width > lineHeight * 20 / 3;
    // With edges at 72 and 472, a line that ends left of 372 is short and closes its paragraph.
    const double shortLimit = left + 0.75 * width;
    const double gapLimit = 0.7 * lineHeight;

    std::vector<Paragraph> paragraphs;
    std::vector<Line> pending;
    for (const Line& line : lines) {
        if (!pending.empty()) {
            const Line& previous = pending.back();
            // The distance from the bottom of the previous line to the top of this one, negative
            // when they overlap. At a line height of 12, a gap above 8.4 starts a new paragraph.
            const double gap = previous.rect.y - line.rect.maxY();
            // A line whose middle lies above the top of the previous one has moved up the page, as
            // at the start of the next column.
            const bool rises = previous.rect.maxY() < line.rect.midY();
            const bool shortLine = wide && previous.rect.maxX() < shortLimit;
            const bool indented = line.rect.x > previous.rect.x + lineHeight;
            // An indent alone is not enough, since a hanging indent or a centred line also shifts
            // right; the previous line must end a sentence too. `previous` points into `pending`
            // and is invalid after the clear.
            if (gap > gapLimit || rises || shortLine || (indented && endsSentence(previous.text))) {
                paragraphs.push_back(join(pending));
                pending.clear();
            }
        }
        pending.push_back(line);
    }
    if (!pending.empty()) paragraphs.push_back(join(pending));
    return paragraphs;
}

PdfTextLayout::Paragraph PdfTextLayout::join(const std::vector<Line>& lines) {
    Paragraph paragraph;
    for (const Line& line : lines) {
        const std::string_view piece = trimmedOfSpaces(line.text);
        std::string& text = paragraph.text;
        // The hyphen itself stays, so "well-" and "known" become "well-known". The space is
        // decided before `piece` is added, from the last scalar so far and the first one to come.
        if (!text.empty() && text.back() != '-' && text.back() != ' ' &&
            !(isCJK(lastScalar(text)) && isCJK(firstScalar(piece)))) {
            text += ' ';
        }
        text += piece;
    }
    if (!lines.empty()) paragraph.top = lines.front().rect.maxY();
    return paragraph;
}

std::vector<PdfTextLayout::Paragraph> PdfTextLayout::unplaced(std::string_view pageText) {
    const std::string cleaned = DocumentEngine::expandPresentationForms(DocumentEngine::normalizedText(pageText));
    // Line breaks are trimmed here too, so no empty paragraphs arise at the ends. `text` is a view
    // into `cleaned`, which must outlive the loop.
    const std::string_view text = trimmed(cleaned, [](UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); });
    std::vector<Paragraph> paragraphs;
    if (text.empty()) return paragraphs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line `end` is npos and the length far too large, which substr cuts to what
        // remains. "a\n\nb" gives "a", "" and "b".
        paragraphs.push_back(Paragraph{std::string(text.substr(start, end - start)), 0});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return paragraphs;
}

}  // namespace tamarindle

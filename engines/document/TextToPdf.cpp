#include <pango/pangocairo.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "engines/document/DocumentEngine.h"
#include "platform/pdf/PdfCanvas.h"

namespace tamarindle {

namespace {

constexpr double margin = 54;
// One pango layout silently drops text beyond about 270,000 characters, and
// laying out is quadratic in places: long paragraphs go in slices of this
// many bytes.
constexpr std::size_t sliceBytes = 32768;

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct FontDescriptionFree {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

// Whether the text holds only white space and line ends.
bool isBlank(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) return false;
    }
    return true;
}

// The text split at form feeds; a trailing form feed adds no blank page.
std::vector<std::string_view> sectionsOf(std::string_view text) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\f', start);
        sections.push_back(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    if (sections.size() >= 2 && isBlank(sections.back())) sections.pop_back();
    return sections;
}

// Whether the first character with a strong direction is right to left.
bool startsRightToLeft(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) continue;
        switch (u_charDirection(scalar)) {
            case U_LEFT_TO_RIGHT: return false;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC: return true;
            default: break;
        }
    }
    return false;
}

// A place to cut a slice: a UTF-8 lead byte at or before `limit`.
std::size_t sliceEnd(std::string_view text, std::size_t start, std::size_t limit) {
    std::size_t end = std::min(limit, text.size());
    while (end > start + 1 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

// Places laid-out lines one under the other inside the text frame, starting
// a new page whenever the next line does not fit.
class PageFlow {
public:
    PageFlow(PdfCanvas& canvas, PageSize page, const std::shared_ptr<ProcessCancellation>& cancellation)
        : canvas_(canvas), page_(page), frameHeight_(page.height - 2 * margin), cancellation_(cancellation) {}

    void newPage() {
        if (cancellation_) cancellation_->check();
        canvas_.beginPage(page_.width, page_.height);
        y_ = 0;
        linesOnPage_ = 0;
    }

    // The line's logical rectangle and baseline, in pango units relative to
    // its layout.
    void place(PangoLayoutLine* line, const PangoRectangle& logical, int baseline) {
        const double height = static_cast<double>(logical.height) / PANGO_SCALE;
        if (linesOnPage_ > 0 && y_ + height > frameHeight_) newPage();
        cairo_t* context = canvas_.context();
        cairo_move_to(context, margin + static_cast<double>(logical.x) / PANGO_SCALE,
                      margin + y_ + static_cast<double>(baseline - logical.y) / PANGO_SCALE);
        pango_cairo_show_layout_line(context, line);
        y_ += height;
        ++linesOnPage_;
    }

private:
    PdfCanvas& canvas_;
    PageSize page_;
    double frameHeight_;
    const std::shared_ptr<ProcessCancellation>& cancellation_;
    double y_ = 0;
    int linesOnPage_ = 0;
};

class TextSetter {
public:
    explicit TextSetter(double frameWidth) : fontMap_(pango_cairo_font_map_new()) {
        context_.reset(pango_font_map_create_context(fontMap_.get()));
        // Points are the surface's units: at pango's default 96 dpi a 10 pt
        // face would come out 13.3 pt.
        pango_cairo_context_set_resolution(context_.get(), 72);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_.get(), options);
        cairo_font_options_destroy(options);

        layout_.reset(pango_layout_new(context_.get()));
        std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(
            pango_font_description_from_string("Monospace 10"));
        pango_layout_set_font_description(layout_.get(), font.get());

        // Tabs every eight character cells of the face.
        pango_layout_set_text(layout_.get(), "0", 1);
        PangoRectangle logical;
        pango_layout_get_extents(layout_.get(), nullptr, &logical);
        PangoTabArray* tabs = pango_tab_array_new_with_positions(1, false, PANGO_TAB_LEFT, 8 * logical.width);
        pango_layout_set_tabs(layout_.get(), tabs);
        pango_tab_array_free(tabs);

        pango_layout_set_width(layout_.get(), static_cast<int>(frameWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_auto_dir(layout_.get(), false);
    }

    // Lays one paragraph (a line without its line feed) into the flow. The
    // paragraph's direction comes from its first strong character, so every
    // slice of a long paragraph keeps it.
    void setParagraph(std::string_view paragraph, PageFlow& flow) {
        const bool rightToLeft = startsRightToLeft(paragraph);
        pango_context_set_base_dir(context_.get(), rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
        pango_layout_context_changed(layout_.get());
        pango_layout_set_alignment(layout_.get(), rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);

        std::size_t start = 0;
        do {
            const std::size_t end = sliceEnd(paragraph, start, start + sliceBytes);
            const bool last = end >= paragraph.size();
            pango_layout_set_text(layout_.get(), paragraph.data() + start, static_cast<int>(end - start));
            // A slice's last line may run on into the next slice, so it is
            // laid again from its start with the following text.
            const int lineCount = pango_layout_get_line_count(layout_.get());
            const int placed = last || lineCount < 2 ? lineCount : lineCount - 1;
            PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
            std::size_t nextStart = end;
            for (int index = 0; index < lineCount; ++index) {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
                if (index == placed) {
                    nextStart = start + static_cast<std::size_t>(line->start_index);
                    break;
                }
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(iter, nullptr, &logical);
                flow.place(line, logical, pango_layout_iter_get_baseline(iter));
                pango_layout_iter_next_line(iter);
            }
            pango_layout_iter_free(iter);
            start = nextStart;
        } while (start < paragraph.size());
    }

private:
    GObjectPtr<PangoFontMap> fontMap_;
    GObjectPtr<PangoContext> context_;
    GObjectPtr<PangoLayout> layout_;
};

}  // namespace

void DocumentEngine::textToPDF(std::string_view text, const std::filesystem::path& destination,
                               const std::optional<std::string>& title,
                               const std::shared_ptr<ProcessCancellation>& cancellation) const {
    const std::string normalized = normalizedText(text);
    const PageSize page = paperSize();
    PdfCanvas canvas(destination, PdfCanvas::Metadata{title, "Tamarindle"});
    TextSetter setter(page.width - 2 * margin);
    PageFlow flow(canvas, page, cancellation);
    for (const std::string_view section : sectionsOf(normalized)) {
        flow.newPage();
        if (section.empty()) continue;
        std::size_t start = 0;
        for (;;) {
            const std::size_t feed = section.find('\n', start);
            setter.setParagraph(section.substr(start, feed == std::string_view::npos ? std::string_view::npos
                                                                                      : feed - start),
                                flow);
            if (feed == std::string_view::npos) break;
            start = feed + 1;
            // A line feed that ends the section closes its last line and
            // starts none, so it cannot carry a blank line onto a new page.
            if (start == section.size()) break;
        }
    }
    canvas.finish();
}

}  // namespace tamarindle

#pragma once

// PDFs for the PDF tools, drawn with cairo at test time: pages of text with
// links (to pages, to named destinations, to the web), outlines and document
// attributes.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/pdf/PdfCanvas.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

struct ToolPdfPage {
    std::string text;
    // cairo link attributes, one link each: "page=1 pos=[72 100]",
    // "dest='intro'", "uri='https://example.com/'". cairo 1.16 writes a link
    // to a later page without its destination: those go through names.
    std::vector<std::string> links = {};
    // Named destinations on the page.
    std::vector<std::string> destinations = {};
};

struct ToolPdfOutlineItem {
    // The index of the parent item in the list, or -1 for a top-level item.
    int parent = -1;
    std::string title;
    std::string link;
    bool open = false;
};

struct ToolPdf {
    std::vector<ToolPdfPage> pages;
    std::vector<ToolPdfOutlineItem> outline = {};
    std::map<cairo_pdf_metadata_t, std::string> metadata = {};
};

// Draws the PDF, then has qpdf write it once more: cairo 1.16's tagged files
// list an object that is never written, which qpdf repairs (exit status 3,
// warnings only).
inline void makeToolPdf(const std::filesystem::path& path, const ToolPdf& spec) {
    const std::filesystem::path drawn = path.string() + ".cairo.pdf";
    {
        PdfCanvas canvas(drawn, {});
        for (const auto& [key, value] : spec.metadata) {
            cairo_pdf_surface_set_metadata(canvas.surface(), key, value.c_str());
        }
        std::vector<int> ids;
        for (const ToolPdfOutlineItem& item : spec.outline) {
            const int parent = item.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : ids.at(static_cast<std::size_t>(item.parent));
            ids.push_back(cairo_pdf_surface_add_outline(
                canvas.surface(), parent, item.title.c_str(), item.link.c_str(),
                item.open ? CAIRO_PDF_OUTLINE_FLAG_OPEN : static_cast<cairo_pdf_outline_flags_t>(0)));
        }
        for (const ToolPdfPage& page : spec.pages) {
            canvas.beginPage(612, 792);
            cairo_t* context = canvas.context();
            cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(context, 12);
            cairo_move_to(context, 40, 60);
            cairo_show_text(context, page.text.c_str());
            double y = 100;
            for (const std::string& destination : page.destinations) {
                const std::string attributes = "name='" + destination + "'";
                cairo_tag_begin(context, CAIRO_TAG_DEST, attributes.c_str());
                cairo_move_to(context, 40, y);
                cairo_show_text(context, ("Target " + destination).c_str());
                cairo_tag_end(context, CAIRO_TAG_DEST);
                y += 30;
            }
            for (const std::string& link : page.links) {
                const std::string attributes = "rect=[40 " + std::to_string(static_cast<int>(y)) + " 200 20] " + link;
                cairo_tag_begin(context, CAIRO_TAG_LINK, attributes.c_str());
                cairo_tag_end(context, CAIRO_TAG_LINK);
                y += 30;
            }
            canvas.endPage();
        }
        canvas.finish();
    }
    const int status = runShell("qpdf " + quoted(drawn) + " " + quoted(path) + " 2>/dev/null");
    EXPECT_TRUE(status == 0 || status == 3) << "qpdf exit status " << status;
    std::filesystem::remove(drawn);
}

// Encrypts a PDF with qpdf (AES-256): with a user password the file does not
// open without it; with an empty one it opens, only the owner's is set.
inline void encryptPdf(const std::filesystem::path& source, const std::filesystem::path& output,
                       const std::string& userPassword) {
    ASSERT_EQ(runShell("qpdf --encrypt '" + userPassword + "' owner 256 -- " + quoted(source) + " " + quoted(output)),
              0);
}

}  // namespace tamarindle::test

#pragma once

// PDFs for the PDF readers, drawn with cairo or written object by object.
// Free of the test framework, so the fuzz seed maker draws the same files.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/NumberFormat.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageProperties.h"
#include "platform/pdf/PdfCanvas.h"

namespace tamarindle::test {

// A JPEG file of a colour gradient, RGB or CMYK.
inline std::vector<std::uint8_t> gradientJpeg(std::uint32_t width, std::uint32_t height,
                                              image::ColorModel model = image::ColorModel::rgb) {
    image::Bitmap bitmap(width, height, image::SampleType::uint8, model, image::AlphaMode::none);
    const int components = bitmap.components();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = bitmap.row(y) + std::size_t{x} * components;
            for (int c = 0; c < components; ++c) pixel[c] = 0;
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            if (model != image::ColorModel::cmyk) pixel[2] = 160;
        }
    }
    image::WriteSettings settings;
    settings.quality = 0.9;
    return image::ImageDestination::encode(bitmap, image::imagetype::jpeg, settings);
}

// An image surface that cairo stores in a PDF as the JPEG file itself.
inline cairo_surface_t* jpegSurface(const std::vector<std::uint8_t>& jpeg, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 0.5, 0.6, 0.7);
    cairo_paint(context);
    cairo_destroy(context);
    auto* copy = static_cast<unsigned char*>(std::malloc(jpeg.size()));
    std::memcpy(copy, jpeg.data(), jpeg.size());
    cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, jpeg.size(), std::free, copy);
    return surface;
}

// An image surface of stripes, which cairo compresses itself (Flate).
inline cairo_surface_t* stripeSurface(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* context = cairo_create(surface);
    for (int x = 0; x < width; x += 4) {
        cairo_set_source_rgb(context, (x / 4) % 2 ? 0.9 : 0.2, 0.3, 0.5);
        cairo_rectangle(context, x, 0, 4, height);
        cairo_fill(context);
    }
    cairo_destroy(context);
    return surface;
}

// Paints the surface into the rectangle (points, origin at the page's top
// left), upside down when `flipped`, and releases it.
inline void drawSurface(cairo_t* context, cairo_surface_t* surface, double x, double y, double width, double height,
                        bool flipped = false) {
    const int pixelsWide = cairo_image_surface_get_width(surface);
    const int pixelsHigh = cairo_image_surface_get_height(surface);
    cairo_save(context);
    cairo_translate(context, x, y);
    if (flipped) {
        cairo_translate(context, 0, height);
        cairo_scale(context, 1, -1);
    }
    cairo_scale(context, width / pixelsWide, height / pixelsHigh);
    cairo_set_source_surface(context, surface, 0, 0);
    cairo_paint(context);
    cairo_restore(context);
    cairo_surface_destroy(surface);
}

// Lines of 12-point text from the baseline at (x, y), 15 points apart.
inline void drawLines(cairo_t* context, const std::vector<std::string>& lines, double x, double y) {
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 12);
    cairo_set_source_rgb(context, 0, 0, 0);
    for (const std::string& line : lines) {
        cairo_move_to(context, x, y);
        cairo_show_text(context, line.c_str());
        y += 15;
    }
}

// The JPEGs drawn into the mixed document, as stored.
struct MixedPdf {
    std::vector<std::uint8_t> photo;  // page 1, upright: passes through
    std::vector<std::uint8_t> scan;   // page 3, the whole page
};

// Three Letter pages. Page 1: paragraphs with, between them, a JPEG photo, a
// Flate image, and side by side a flipped JPEG and a CMYK JPEG. Page 2: text
// only. Page 3: one JPEG covering the page, no text.
inline MixedPdf makeMixedPdf(const std::filesystem::path& path) {
    MixedPdf pdf{gradientJpeg(160, 96), gradientJpeg(306, 396)};
    PdfCanvas canvas(path, {});
    canvas.beginPage(612, 792);
    cairo_t* context = canvas.context();
    drawLines(context, {"The first paragraph tells what the report", "holds and why it matters."}, 72, 80);
    drawSurface(context, jpegSurface(pdf.photo, 160, 96), 72, 130, 200, 120);
    drawLines(context, {"The second paragraph follows the photograph."}, 72, 290);
    drawSurface(context, stripeSurface(60, 40), 72, 310, 150, 100);
    drawLines(context, {"A third paragraph sits under the drawing."}, 72, 440);
    drawSurface(context, jpegSurface(gradientJpeg(90, 60), 90, 60), 72, 460, 120, 80, true);
    drawSurface(context, jpegSurface(gradientJpeg(90, 60, image::ColorModel::cmyk), 90, 60), 300, 460, 120, 80);
    drawLines(context, {"The closing paragraph ends the page."}, 72, 580);
    canvas.endPage();

    canvas.beginPage(612, 792);
    drawLines(canvas.context(), {"The second page turns sideways."}, 72, 80);
    canvas.endPage();

    canvas.beginPage(612, 792);
    drawSurface(canvas.context(), jpegSurface(pdf.scan, 306, 396), 0, 0, 612, 792);
    canvas.endPage();
    canvas.finish();
    return pdf;
}

// A PDF written object by object: object 1 is the catalog, object 2 the page
// tree. Objects are numbered in the order they are added, from 3.
class RawPdf {
public:
    // The number the next object added gets.
    int nextNumber() const { return static_cast<int>(objects_.size()) + 3; }
    // Adds an object and returns its number. With `stream`, the dictionary
    // (without its << >>) gets the stream's /Length.
    int add(const std::string& object) {
        objects_.push_back(object);
        return static_cast<int>(objects_.size()) + 2;
    }
    int addStream(const std::string& dictionary, const std::string& stream) {
        return add("<< " + dictionary + " /Length " + formatInteger(static_cast<long long>(stream.size())) +
                   " >>\nstream\n" + stream + "\nendstream");
    }
    // A page of the tree: its dictionary entries besides /Type and /Parent.
    int addPage(const std::string& entries) {
        const int number = add("<< /Type /Page /Parent 2 0 R " + entries + " >>");
        pages_.push_back(number);
        return number;
    }
    // The page tree's own entries besides /Type, /Kids and /Count.
    void setTreeEntries(const std::string& entries) { treeEntries_ = entries; }
    // The catalog's own entries besides /Type and /Pages.
    void setCatalogEntries(const std::string& entries) { catalogEntries_ = entries; }

    std::string bytes() const {
        std::string kids;
        for (const int page : pages_) kids += formatInteger(page) + " 0 R ";
        std::vector<std::string> all{"<< /Type /Catalog /Pages 2 0 R " + catalogEntries_ + " >>",
                                     "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                         formatInteger(static_cast<long long>(pages_.size())) + " " + treeEntries_ +
                                         " >>"};
        all.insert(all.end(), objects_.begin(), objects_.end());
        std::string out = "%PDF-1.5\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < all.size(); ++i) {
            offsets.push_back(out.size());
            out += formatInteger(static_cast<long long>(i + 1)) + " 0 obj\n" + all[i] + "\nendobj\n";
        }
        const std::size_t table = out.size();
        out += "xref\n0 " + formatInteger(static_cast<long long>(all.size() + 1)) + "\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            std::string digits = formatInteger(static_cast<long long>(offset));
            out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + formatInteger(static_cast<long long>(all.size() + 1)) +
               " /Root 1 0 R >>\nstartxref\n" + formatInteger(static_cast<long long>(table)) + "\n%%EOF\n";
        return out;
    }

    void write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string data = bytes();
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }

private:
    std::vector<std::string> objects_;
    std::vector<int> pages_;
    std::string treeEntries_;
    std::string catalogEntries_;
};

// Two pages of a filled form. Page 1 has text of its own, a filled field with
// its appearance, a filled field without one, a free-text note, and a hidden
// note and a stamp not for viewing, both with appearances. Page 2's only
// text is a signed signature field's. `needAppearances` sets the form's flag
// that asks a reader to draw every field anew.
inline RawPdf annotatedForm(bool needAppearances) {
    RawPdf pdf;
    const auto ref = [](int number) { return formatInteger(number) + " 0 R"; };
    const std::string font =
        ref(pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    const auto appearance = [&](const std::string& text) {
        return " /AP << /N " +
               ref(pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 " +
                                     font + " >> >>",
                                 "BT /F1 12 Tf 2 5 Td (" + text + ") Tj ET")) +
               " >>";
    };
    const std::string field = "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /DA (/F1 12 Tf 0 g) ";
    const std::string note = "<< /Type /Annot /Subtype /FreeText /DA (/F1 12 Tf 0 g) ";
    const int name = pdf.add(field + "/T (name) /V (Jane Doe) /Rect [72 600 272 620]" + appearance("Jane Doe") + " >>");
    const int city = pdf.add(field + "/T (city) /V (Springfield) /Rect [72 560 272 580] >>");
    const int shown = pdf.add(note + "/F 4 /Contents (Call me) /Rect [72 500 272 520]" + appearance("Call me") + " >>");
    const int hidden =
        pdf.add(note + "/F 6 /Contents (Secret note) /Rect [72 400 272 420]" + appearance("Secret note") + " >>");
    const int unseen = pdf.add("<< /Type /Annot /Subtype /Stamp /F 36 /Rect [72 300 272 320]" +
                               appearance("Unseen stamp") + " >>");
    const int signature = pdf.add(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /F 4 /T (signature) /Rect [72 100 272 120] /V " +
        ref(pdf.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
                    "/Contents <00> >>")) +
        appearance("Signed by Jane Doe") + " >>");
    const int body = pdf.addStream("", "BT /F1 12 Tf 72 720 Td (Body text) Tj ET");
    pdf.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " + ref(body) +
                " /Annots [" + ref(name) + " " + ref(city) + " " + ref(shown) + " " + ref(hidden) + " " +
                ref(unseen) + "]");
    pdf.addPage("/MediaBox [0 0 612 792] /Annots [" + ref(signature) + "]");
    pdf.setCatalogEntries("/AcroForm << /Fields [" + ref(name) + " " + ref(city) + " " + ref(signature) +
                          "] /DA (/F1 12 Tf 0 g) /DR << /Font << /F1 " + font + " >> >> /NeedAppearances " +
                          (needAppearances ? "true" : "false") + " >>");
    return pdf;
}

}  // namespace tamarindle::test

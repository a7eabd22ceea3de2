#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pdf/PdfCanvas.h"
#include "tests/support/ImageTools.h"

namespace tamarindle::test {

// A QR code of the text as a PNG made by qrencode (the text holds no single
// quote), with qrencode's extra options.
inline std::filesystem::path makeQrCode(const std::filesystem::path& path, const std::string& text,
                                        const std::string& options = "") {
    mustRun("qrencode -s 6 " + options + " -o " + quoted(path) + " '" + text + "'");
    return path;
}

// A PDF drawn with cairo whose pages show the picture where `drawn` is true.
inline void makePdfWithPicture(const std::filesystem::path& path, const std::filesystem::path& picture,
                               const std::vector<bool>& drawn) {
    PdfCanvas canvas(path, {});
    cairo_surface_t* image = cairo_image_surface_create_from_png(picture.c_str());
    for (const bool draw : drawn) {
        canvas.beginPage(300, 300);
        if (draw) {
            cairo_set_source_surface(canvas.context(), image, 50, 50);
            cairo_paint(canvas.context());
        }
        canvas.endPage();
    }
    canvas.finish();
    cairo_surface_destroy(image);
}

}  // namespace tamarindle::test

/*
 * Loads an SVG through librsvg, finds its natural size and draws it into a cairo context. Opening
 * first scans the document's references, and only a document that passes reaches librsvg. The
 * loaded handle belongs to the SvgDocument, which releases it on destruction.
 */
#include "platform/image/SvgDocument.h"

#include <librsvg/rsvg.h>

#include "platform/image/SvgReferences.h"

namespace tamarindle::image {

namespace {

RsvgHandle* handleOf(void* p) { return static_cast<RsvgHandle*>(p); }

}  // namespace

std::unique_ptr<SvgDocument> SvgDocument::open(const std::filesystem::path& path, std::string* irregular) {
    // This must come before librsvg loads anything, since the load itself could block on such an
    // item.
    if (auto reference = irregularSvgReference(path)) {
        if (irregular) *irregular = std::move(*reference);
        return nullptr;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_gfile_sync(file, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(file);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // Set before the size is asked for, because physical units are turned into pixels at this
    // resolution: 1in becomes 72.
    rsvg_handle_set_dpi(handle, 72.0);
    // The document owns the handle from here on, so later returns need no release of their own.
    std::unique_ptr<SvgDocument> document(new SvgDocument(handle));
    gdouble w = 0;
    gdouble h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        document->width_ = w;
        document->height_ = h;
    } else {
        // Without absolute width and height, the viewBox gives the size.
        gboolean hasWidth = FALSE;
        gboolean hasHeight = FALSE;
        gboolean hasViewBox = FALSE;
        RsvgLength width{};
        RsvgLength height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
        // A document with width and height of 100% and a viewBox of 0 0 300 200 comes out as 300 ×
        // 200.
        if (hasViewBox) {
            document->width_ = viewBox.width;
            document->height_ = viewBox.height;
        }
    }
    return document;
}

// The handle is not null here, since open builds a document only after a successful load.
SvgDocument::~SvgDocument() { g_object_unref(handleOf(handle_)); }

bool SvgDocument::render(cairo_t* context, double width, double height) const {
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    const bool rendered = rsvg_handle_render_document(handleOf(handle_), context, &viewport, &error);
    if (error) g_error_free(error);
    // Cairo keeps the first error in the context, so one raised before this call also makes the
    // result false.
    return rendered && cairo_status(context) == CAIRO_STATUS_SUCCESS;
}

}  // namespace tamarindle::image

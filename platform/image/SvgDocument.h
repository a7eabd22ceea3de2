#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tamarindle::image {

// An SVG document opened with librsvg (its default safety limits kept), at
// 72 dots per inch so that one point is one pixel. librsvg reads the file
// and everything it references; nothing else is interpreted here.
class SvgDocument {
public:
    // Null when librsvg cannot read the file as SVG, or when the document
    // names a local item that is neither a regular file nor a folder (a
    // FIFO, a device), which librsvg would wait on or read without end:
    // `irregular`, when given, then receives that name.
    static std::unique_ptr<SvgDocument> open(const std::filesystem::path& path, std::string* irregular = nullptr);
    ~SvgDocument();
    SvgDocument(const SvgDocument&) = delete;
    SvgDocument& operator=(const SvgDocument&) = delete;

    // The natural size in points: the width and height attributes, or for
    // a document that states only a viewBox, the viewBox's size. 0 × 0 when
    // it has neither.
    double width() const { return width_; }
    double height() const { return height_; }

    // Draws the whole document into the rectangle (0, 0, width, height) of
    // the context, as vectors on a vector surface. False when librsvg fails.
    bool render(cairo_t* context, double width, double height) const;

private:
    explicit SvgDocument(void* handle) : handle_(handle) {}

    void* handle_;  // RsvgHandle
    double width_ = 0;
    double height_ = 0;
};

}  // namespace tamarindle::image

#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pdf/PdfCanvas.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

struct FixturePage {
    std::string text;  // drawn in lines at the top left; empty draws nothing
    double width = 612;
    double height = 792;
};

// A PDF drawn with cairo: each page's text in 12 pt lines.
inline void makePdf(const std::filesystem::path& path, const std::vector<FixturePage>& pages) {
    PdfCanvas canvas(path, {});
    for (const FixturePage& page : pages) {
        canvas.beginPage(page.width, page.height);
        cairo_t* context = canvas.context();
        cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context, 12);
        double y = 40;
        std::size_t start = 0;
        while (start < page.text.size()) {
            const std::size_t end = std::min(page.text.find('\n', start), page.text.size());
            cairo_move_to(context, 20, y);
            cairo_show_text(context, page.text.substr(start, end - start).c_str());
            y += 16;
            start = end + 1;
        }
        canvas.endPage();
    }
    canvas.finish();
}

// A PDF written object by object: objects[i] is the body of object i + 1
// ("<< ... >>", or a dictionary followed by its stream), the first one the
// catalog. For files cairo cannot draw, such as forms and annotations.
inline std::filesystem::path writePdfObjects(const TempDir& dir, const std::string& name,
                                             const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return dir.write(name, pdf);
}

// A dictionary and its stream, for writePdfObjects.
inline std::string pdfStream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The standard output of a shell command; an exit status other than 0 fails
// the current test.
inline std::string commandOutput(const std::string& command, const TempDir& dir) {
    const auto out = dir / "command-output.txt";
    const int status = runShell(command + " > " + quoted(out));
    EXPECT_EQ(status, 0) << command;
    return readFile(out);
}

}  // namespace tamarindle::test

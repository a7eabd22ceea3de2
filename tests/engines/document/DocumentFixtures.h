#pragma once

#include <cairo.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/PdfCanvas.h"
#include "tests/support/ImageTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/WordProcessor.h"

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

// The text's words: what lies between white space, in order.
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The standard output of a shell command; an exit status other than 0 fails
// the current test.
inline std::string commandOutput(const std::string& command, const TempDir& dir) {
    const auto out = dir / "command-output.txt";
    const int status = runShell(command + " > " + quoted(out));
    EXPECT_EQ(status, 0) << command;
    return readFile(out);
}

}  // namespace tamarindle::test

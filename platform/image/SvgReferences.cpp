/*
 * Finds what an SVG refers to without loading any of it. An XML reader walks the document node by
 * node, and href attributes, CSS text and xml-stylesheet instructions yield raw reference strings.
 * Each string is then resolved to a local path or to nothing and handed to a callback, which can
 * end the walk early. The two public functions are such callbacks: one stops at the first item
 * that is neither a regular file nor a folder, the other gathers distinct paths up to a limit.
 */
#include "platform/image/SvgReferences.h"

#include <sys/stat.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tamarindle::image {

namespace {

namespace fs = std::filesystem;

// Returning null makes libxml2 treat the entity as unavailable, so its address is not opened.
xmlParserInputPtr noExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Gives -1 for a character that is not a hex digit, which callers test before using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUTF8(std::string& out, unsigned long c) {
    // Zero and values beyond Unicode's range become the replacement character, as CSS asks for
    // such escapes; a zero byte would also cut a path short.
    if (c == 0 || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes hold up to 11 bits: 0xE9 becomes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// CSS text with its escapes read: a backslash and up to six hex digits (and
// one blank after them), or a backslash and the character it escapes.
std::string cssUnescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::size_t j = i + 1;
        unsigned long code = 0;
        int digits = 0;
        // The limit of six digits also bounds code to 0xFFFFFF. In "\66 oo" two digits are read,
        // the blank is swallowed, and the result is "foo".
        while (j < text.size() && digits < 6 && hexValue(text[j]) >= 0) {
            code = code * 16 + static_cast<unsigned long>(hexValue(text[j++]));
            ++digits;
        }
        if (digits == 0) {
            out.push_back(text[j]);
            i = j;
            continue;
        }
        if (j < text.size() && isSpace(text[j])) ++j;
        appendUTF8(out, code);
        // The loop's own increment then lands on j, the first character after the escape.
        i = j - 1;
    }
    return out;
}

// A CSS string or bare url() content that starts at `at`: quoted up to its
// closing quote, or bare up to the closing parenthesis.
std::string cssToken(std::string_view css, std::size_t at, bool bare) {
    while (at < css.size() && isSpace(css[at])) ++at;
    if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
        const char quote = css[at++];
        std::size_t end = at;
        while (end < css.size() && css[end] != quote) end += css[end] == '\\' ? 2 : 1;
        // An escape steps over two characters, so an escaped quote does not end the string; a
        // final lone backslash can carry end past the text, hence the minimum. An unclosed string
        // runs to the end.
        return cssUnescaped(css.substr(at, std::min(end, css.size()) - at));
    }
    // For "@import url(a.css)" this gives an empty string, which localItem turns into no item; the
    // scan in collectFromCss then reaches url( by itself.
    if (!bare) return {};
    std::size_t end = at;
    while (end < css.size() && css[end] != ')' && !isSpace(css[end])) end += css[end] == '\\' ? 2 : 1;
    return cssUnescaped(css.substr(at, std::min(end, css.size()) - at));
}

// Compares without regard to ASCII case. The word must be given in lower case, and at must not
// exceed the text's size, or the subtraction would wrap.
bool startsWithAt(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// What url() and @import name in CSS text (a style sheet, a style
// attribute, a presentation attribute such as fill).
void collectFromCss(std::string_view css, std::vector<std::string>& found) {
    // Tries each position and does not track comments or strings, so a url( inside a CSS comment
    // is collected as well.
    for (std::size_t at = 0; at < css.size(); ++at) {
        if (startsWithAt(css, at, "url(")) found.push_back(cssToken(css, at + 4, true));
        else if (startsWithAt(css, at, "@import")) found.push_back(cssToken(css, at + 7, false));
    }
}

// The href pseudo-attribute of an xml-stylesheet instruction.
void collectFromInstruction(std::string_view text, std::vector<std::string>& found) {
    for (std::size_t at = text.find("href"); at != std::string_view::npos; at = text.find("href", at + 4)) {
        std::size_t i = at + 4;
        while (i < text.size() && isSpace(text[i])) ++i;
        // Without an equals sign this is not the attribute, and the search goes on after these
        // four letters.
        if (i == text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i == text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const char quote = text[i++];
        const std::size_t end = text.find(quote, i);
        found.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    }
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it stays as written. Decoded text is not
        // read again, so "%2520" becomes "%20", not a blank.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The local item a reference names, resolved as a URL against the
// document's folder; none for a fragment, data and other schemes.
std::optional<fs::path> localItem(std::string_view reference, const fs::path& folder) {
    while (!reference.empty() && isSpace(reference.front())) reference.remove_prefix(1);
    while (!reference.empty() && isSpace(reference.back())) reference.remove_suffix(1);
    // The fragment and query are cut before decoding, so a "%23" in a file name survives as "#"
    // instead of ending the path.
    reference = reference.substr(0, reference.find_first_of("#?"));
    if (reference.empty()) return std::nullopt;
    const std::size_t colon = reference.find(':');
    // A colon marks a scheme only when no slash comes before it: "a/b:c.png" is a path. With no
    // slash at all, find returns npos, which is larger than the colon's position, so "data:x"
    // counts as having a scheme.
    if (colon != std::string_view::npos && reference.find('/') > colon) {
        if (!startsWithAt(reference, 0, "file:")) return std::nullopt;
        reference.remove_prefix(5);
        if (reference.starts_with("//")) {
            reference.remove_prefix(2);
            const std::size_t slash = reference.find('/');
            if (slash == std::string_view::npos) return std::nullopt;
            reference.remove_prefix(slash);
        }
    }
    const fs::path path = percentDecoded(reference);
    return path.is_absolute() ? path : folder / path;
}

bool isIrregular(const fs::path& item) {
    struct stat status {};
    // stat follows symbolic links, so a link to a FIFO is caught, and it does not open the item,
    // so it cannot block on one. An item that cannot be examined, such as a missing one, is not
    // irregular.
    if (::stat(item.c_str(), &status) != 0) return false;
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// The view points into memory libxml2 owns and may not outlive the reader's next step, which is
// why found keeps strings of its own.
std::string_view textOf(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Hands `each` every reference the document makes, with the local item it
// names (none for a fragment, data and other schemes), until `each` returns
// true.
template <typename Each>
void forEachReference(const fs::path& svg, Each each) {
    // The reader expands internal entities as librsvg does; an external one
    // is never read (it could name the very FIFO).
    static std::once_flag once;
    // libxml2 keeps one loader for the whole process, so it is set a single time.
    std::call_once(once, [] { xmlSetExternalEntityLoader(noExternalEntity); });
    const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
        xmlReaderForFile(svg.c_str(), nullptr, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeTextReader);
    // A file the reader cannot open yields no references.
    if (!reader) return;
    const fs::path folder = svg.parent_path();

    std::vector<std::string> found;
    bool inStyle = false;
    // The loop ends at the end of the document and also on a parse error; references in nodes read
    // before the error have already been handed over.
    while (xmlTextReaderRead(reader.get()) == 1) {
        switch (xmlTextReaderNodeType(reader.get())) {
        case XML_READER_TYPE_ELEMENT: {
            const bool style = textOf(xmlTextReaderConstLocalName(reader.get())) == "style";
            // An empty <style/> is followed by no end element, so setting the flag for it would
            // make later text pass for CSS. This is asked before the attribute walk moves the
            // reader off the element.
            inStyle = style && !xmlTextReaderIsEmptyElement(reader.get());
            while (xmlTextReaderMoveToNextAttribute(reader.get()) == 1) {
                const std::string_view value = textOf(xmlTextReaderConstValue(reader.get()));
                // The local name leaves out the prefix, so both href and xlink:href match.
                if (textOf(xmlTextReaderConstLocalName(reader.get())) == "href") found.emplace_back(value);
                // Any attribute may hold url(), so each value is scanned, not just style.
                collectFromCss(value, found);
            }
            xmlTextReaderMoveToElement(reader.get());
            break;
        }
        case XML_READER_TYPE_END_ELEMENT: inStyle = false; break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
            if (inStyle) collectFromCss(textOf(xmlTextReaderConstValue(reader.get())), found);
            break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            if (textOf(xmlTextReaderConstName(reader.get())) == "xml-stylesheet")
                collectFromInstruction(textOf(xmlTextReaderConstValue(reader.get())), found);
            break;
        default: break;
        }
        // References are handed out after each node, so a callback that returns true spares
        // reading the rest of the document.
        for (const std::string& reference : found)
            if (each(reference, localItem(reference, folder))) return;
        found.clear();
    }
}

}  // namespace

// Returns the first such reference as the document writes it, not the resolved path, so that it
// can be shown to the user as it appears there.
std::optional<std::string> irregularSvgReference(const fs::path& svg) {
    std::optional<std::string> irregular;
    forEachReference(svg, [&](const std::string& reference, const std::optional<fs::path>& item) {
        if (item && isIrregular(*item)) irregular = reference;
        return irregular.has_value();
    });
    return irregular;
}

std::vector<fs::path> svgLocalReferences(const fs::path& svg, std::size_t most) {
    std::vector<fs::path> items;
    forEachReference(svg, [&](const std::string&, const std::optional<fs::path>& item) {
        if (!item) return false;
        // Normalising works on the text alone, so "a/../b.png" and "b.png" count as one item while
        // links are not followed.
        fs::path normal = item->lexically_normal();
        if (std::find(items.begin(), items.end(), normal) == items.end()) items.push_back(std::move(normal));
        // Returning true once the limit is reached ends the walk, which also keeps the linear
        // duplicate search short.
        return items.size() >= most;
    });
    return items;
}

}  // namespace tamarindle::image

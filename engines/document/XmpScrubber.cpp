// Blanks XMP metadata out of saved PDF bytes without moving a byte.
//
// The rules are those of a few regular expressions over the bytes read as
// Latin-1 text, one byte one character. They are scanned by hand: no
// look-behind is needed, and a backtracking engine recurses itself out of
// stack on large input. The character classes are ASCII on purpose:
//   \s  space, tab, LF, VT, FF, CR
//   \d  0-9
//   \w  A-Z, a-z, 0-9, "_"
// Every search runs over the original bytes; the edits go to a copy.
//
// The patterns, as written for a regular-expression engine:
//   reference   /Metadata\s+(\d+)\s+(\d+)\s+R
//   object      (?<![0-9])N\s+G\s+obj\b(.*?)\bstream\r?\n     (dot matches all)
//   entries     /Filter\s*(/\w+|\[[^\]]*\])|/DecodeParms\s*<<[^>]*>>|/Type\s*/Metadata|/Subtype\s*/XML
// Objects are found through one index of the object headers, and the
// "stream", "endstream" and "endobj" that follow them through finders that
// only move forward, so the work grows with the file, not with the file
// times the number of references.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/document/PDFTools.h"

namespace tamarindle {

namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::string_view packetMark = "x:xmpmeta";
constexpr std::string_view metadataKey = "/Metadata";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The end of the run of characters from `at` (below `limit`) that pass.
template <typename Class>
std::size_t skip(std::string_view text, std::size_t at, std::size_t limit, Class passes) {
    while (at < limit && passes(text[at])) ++at;
    return at;
}

bool startsWithAt(std::string_view text, std::size_t at, std::size_t limit, std::string_view word) {
    return at <= limit && word.size() <= limit - at && text.compare(at, word.size(), word) == 0;
}

// Every byte becomes a space; carriage returns and line feeds stay.
void blankKeepingLines(std::string& bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') bytes[i] = ' ';
    }
}

// An object identifier as written: the object and generation numbers' digits.
using Identifier = std::pair<std::string, std::string>;

struct Reference {
    std::size_t start = 0;
    std::size_t end = 0;
    Identifier identifier;
};

// "/Metadata\s+(\d+)\s+(\d+)\s+R" at `at`.
std::optional<Reference> referenceAt(std::string_view text, std::size_t at) {
    const std::size_t limit = text.size();
    std::size_t i = at + metadataKey.size();
    const std::size_t space1 = skip(text, i, limit, isSpace);
    if (space1 == i) return std::nullopt;
    const std::size_t number = skip(text, space1, limit, isDigit);
    if (number == space1) return std::nullopt;
    const std::size_t space2 = skip(text, number, limit, isSpace);
    if (space2 == number) return std::nullopt;
    const std::size_t generation = skip(text, space2, limit, isDigit);
    if (generation == space2) return std::nullopt;
    const std::size_t space3 = skip(text, generation, limit, isSpace);
    if (space3 == generation || space3 >= limit || text[space3] != 'R') return std::nullopt;
    return Reference{at, space3 + 1,
                     {std::string(text.substr(space1, number - space1)),
                      std::string(text.substr(space2, generation - space2))}};
}

// The reference matches from left to right, none overlapping.
std::vector<Reference> findReferences(std::string_view text) {
    std::vector<Reference> references;
    for (std::size_t at = text.find(metadataKey); at != none;) {
        if (std::optional<Reference> reference = referenceAt(text, at)) {
            references.push_back(*reference);
            at = text.find(metadataKey, reference->end);
        } else {
            at = text.find(metadataKey, at + 1);
        }
    }
    return references;
}

// Where the first header "N G obj" of each wanted identifier ends (just after
// "obj"): a run of digits not preceded by a digit, white space, digits, white
// space, "obj" not followed by a word character.
std::map<Identifier, std::size_t> indexHeaders(std::string_view text, const std::set<Identifier>& wanted) {
    std::map<Identifier, std::size_t> headers;
    const std::size_t limit = text.size();
    std::size_t at = 0;
    while (at < limit) {
        if (!isDigit(text[at]) || (at > 0 && isDigit(text[at - 1]))) {
            ++at;
            continue;
        }
        const std::size_t number = skip(text, at, limit, isDigit);
        const std::size_t space1 = skip(text, number, limit, isSpace);
        const std::size_t generation = skip(text, space1, limit, isDigit);
        const std::size_t space2 = skip(text, generation, limit, isSpace);
        if (space1 > number && generation > space1 && space2 > generation && startsWithAt(text, space2, limit, "obj") &&
            (space2 + 3 == limit || !isWord(text[space2 + 3]))) {
            Identifier identifier{std::string(text.substr(at, number - at)),
                                  std::string(text.substr(space1, generation - space1))};
            if (wanted.count(identifier)) headers.emplace(std::move(identifier), space2 + 3);
        }
        // The next header may start at the generation's digits, never inside
        // this run of digits.
        at = number;
    }
    return headers;
}

// The first occurrence of a word at or after a position. The last answer is
// kept: asked again from anywhere between where it searched and what it
// found, it answers without searching, so positions that only move forward
// search each byte about once.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view word) : text_(text), word_(word) {}

    std::size_t from(std::size_t at) {
        const bool known = searched_ && at >= searchedFrom_ && (found_ == none || at <= found_);
        if (!known) {
            found_ = text_.find(word_, at);
            searchedFrom_ = at;
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view word_;
    bool searched_ = false;
    std::size_t searchedFrom_ = 0;
    std::size_t found_ = none;
};

// "\bstream\r?\n": the keyword where its data begins, and where that is.
struct StreamKeyword {
    std::size_t start = none;
    std::size_t data = none;
};

StreamKeyword streamKeywordFrom(std::string_view text, ForwardFinder& streams, std::size_t at) {
    for (std::size_t found = streams.from(at); found != none; found = streams.from(found + 1)) {
        if (found > 0 && isWord(text[found - 1])) continue;
        const std::size_t after = found + 6;
        if (after < text.size() && text[after] == '\n') return {found, after + 1};
        if (after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n') return {found, after + 2};
    }
    return {};
}

// "/Filter\s*(/\w+|\[[^\]]*\])" and the other marking entries at `at`,
// within `limit`; the end of the match, or none.
std::size_t markingEntryAt(std::string_view text, std::size_t at, std::size_t limit) {
    if (startsWithAt(text, at, limit, "/Filter")) {
        const std::size_t value = skip(text, at + 7, limit, isSpace);
        if (value < limit && text[value] == '/') {
            const std::size_t end = skip(text, value + 1, limit, isWord);
            return end > value + 1 ? end : none;
        }
        if (value < limit && text[value] == '[') {
            const std::size_t close = text.substr(0, limit).find(']', value + 1);
            return close == none ? none : close + 1;
        }
        return none;
    }
    if (startsWithAt(text, at, limit, "/DecodeParms")) {
        const std::size_t value = skip(text, at + 12, limit, isSpace);
        if (!startsWithAt(text, value, limit, "<<")) return none;
        const std::size_t close = text.substr(0, limit).find('>', value + 2);
        return close != none && close + 1 < limit && text[close + 1] == '>' ? close + 2 : none;
    }
    if (startsWithAt(text, at, limit, "/Type")) {
        const std::size_t value = skip(text, at + 5, limit, isSpace);
        return startsWithAt(text, value, limit, "/Metadata") ? value + 9 : none;
    }
    if (startsWithAt(text, at, limit, "/Subtype")) {
        const std::size_t value = skip(text, at + 8, limit, isSpace);
        return startsWithAt(text, value, limit, "/XML") ? value + 4 : none;
    }
    return none;
}

void blankMarkingEntries(std::string_view text, std::string& edited, std::size_t from, std::size_t to) {
    const std::string_view range = text.substr(0, to);
    for (std::size_t at = range.find('/', from); at != none;) {
        const std::size_t end = markingEntryAt(text, at, to);
        if (end == none) {
            at = range.find('/', at + 1);
        } else {
            blankKeepingLines(edited, at, end);
            at = range.find('/', end);
        }
    }
}

// A metadata object found: its dictionary text (between "obj" and "stream")
// and its stream data.
struct MetadataObject {
    std::size_t dictionary = 0;
    std::size_t streamKeyword = 0;
    std::size_t data = 0;
    std::size_t endstream = 0;
};

}  // namespace

std::optional<std::string> PDFTools::scrubXMPMetadata(std::string_view bytes) {
    const std::string_view text = bytes;
    std::string edited(bytes);

    const std::vector<Reference> references = findReferences(text);
    if (references.empty()) {
        if (text.find(metadataKey) == none && text.find(packetMark) == none) return edited;
        return std::nullopt;
    }
    std::set<Identifier> identifiers;
    for (const Reference& reference : references) {
        blankKeepingLines(edited, reference.start, reference.end);
        identifiers.insert(reference.identifier);
    }

    const std::map<Identifier, std::size_t> headers = indexHeaders(text, identifiers);
    if (headers.size() != identifiers.size()) return std::nullopt;
    std::vector<std::size_t> dictionaries;
    for (const auto& [identifier, end] : headers) dictionaries.push_back(end);
    std::sort(dictionaries.begin(), dictionaries.end());

    ForwardFinder streams(text, "stream");
    ForwardFinder endstreams(text, "endstream");
    ForwardFinder endobjs(text, "endobj");
    std::vector<MetadataObject> objects;
    for (const std::size_t dictionary : dictionaries) {
        const StreamKeyword keyword = streamKeywordFrom(text, streams, dictionary);
        if (keyword.start == none) return std::nullopt;
        // Two objects that run into one stream: the first has no end of its
        // own, and neither can be told apart from the other.
        if (!objects.empty() && objects.back().streamKeyword == keyword.start) return std::nullopt;
        const std::size_t endobj = endobjs.from(dictionary);
        if (endobj != none && endobj + 6 <= keyword.start) return std::nullopt;
        const std::size_t endstream = endstreams.from(keyword.data);
        if (endstream == none) return std::nullopt;
        objects.push_back({dictionary, keyword.start, keyword.data, endstream});
    }

    // Distinct streams make the dictionaries' ranges disjoint; the data of a
    // stream found inside another's may overlap it, so blanking resumes where
    // the last one ended.
    std::size_t blankedTo = 0;
    for (const MetadataObject& object : objects) {
        blankMarkingEntries(text, edited, object.dictionary, object.streamKeyword);
        for (std::size_t i = std::max(object.data, blankedTo); i < object.endstream; ++i) edited[i] = ' ';
        blankedTo = std::max(blankedTo, object.endstream);
    }
    if (edited.find(packetMark) != none) return std::nullopt;
    return edited;
}

}  // namespace tamarindle

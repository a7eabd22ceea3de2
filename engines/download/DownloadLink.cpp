/*
 * Turns link text into one canonical https URL plus the site's name, or throws. The text is
 * trimmed, measured and parsed as a URI; scheme, host and path are then checked and gathered into
 * a LinkParts. The host picks a row of a fixed site table, whose function judges the path and
 * query and builds the URL afresh from what it accepts. A fragment is never copied, nor any query
 * item but the YouTube identifier. The parsed components are views into the caller's text, which
 * must stay alive until the result is built.
 */
#include "engines/download/DownloadLink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <uriparser/Uri.h>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"

namespace tamarindle {

namespace {

constexpr std::size_t kMaximumCharacters = 4096;

// The parts of a link that the site rules look at, taken from the parsed
// components.
struct LinkParts {
    std::string host;         // lower-cased
    std::string path;         // percent-decoded, as written otherwise
    std::vector<std::string> pathParts;  // the path split at "/", empty parts dropped
    // A view into the text given to parsing(), unlike the owned strings above, so a LinkParts must
    // not outlive that call.
    std::optional<std::string_view> query;  // as written, without "?"
};

// One row of the site table. The canonical function runs only after the host matched the row, so
// it need not check for foreign hosts.
struct Site {
    std::string_view platform;
    std::vector<std::string_view> hosts;
    // The canonical URL text, or none when the link has none of the site's
    // shapes.
    std::optional<std::string> (*canonical)(const LinkParts&);
};

// Being noreturn lets parsing() dereference its optionals after a failed test has rejected, and
// end without a return.
[[noreturn]] void reject() { throw ConversionFailure::invalid(DownloadLink::invalidLinkMessage); }

// The text without the Unicode White_Space characters (line breaks included)
// at either end; none when the text is not UTF-8.
std::optional<std::string_view> trimmedWhiteSpace(std::string_view text) {
    // The ICU macros index with int32_t, so the size is checked before the casts below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || displayText(text) != text) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    // Text of white space alone has start equal to length by now, so the loop is skipped and the
    // result is empty; parsing() then rejects it for want of a scheme.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Whether the text holds more user-perceived characters (grapheme clusters)
// than the limit.
bool hasMoreCharactersThan(std::string_view text, std::size_t limit) {
    // A character takes at least one byte.
    if (text.size() <= limit) return false;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator, code points are counted instead. A cluster holds at least one code
    // point, so this can refuse a text that clusters would allow but cannot let a longer one
    // through.
    if (U_FAILURE(status)) return unicode.countChar32() > static_cast<int32_t>(limit);
    characters->setText(unicode);
    std::size_t count = 0;
    // Each call to next() moves to the end of one more cluster, and counting stops as soon as the
    // limit is passed.
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        if (++count > limit) return true;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every %XX as its byte, nothing else changed ("+" stays "+"). The parser has
// already refused malformed escapes; one that slipped through stays as written.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%". For "%2F" the digits are 2 and 15, giving 2 * 16 +
        // 15 = 47, the byte "/"; a "%4" at the end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// A decoded path written back into a URL: every byte outside the unreserved
// and path characters as %XX, so that a decoded "?" or "#" cannot start a
// query or a fragment.
std::string percentEncodedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char byte : path) {
        // Unsigned, so that a byte above 0x7F shifts to an index of 8 to 15 in kHex and not to a
        // negative one.
        const auto c = static_cast<unsigned char>(byte);
        // "%" is not among the plain characters, so a decoded percent sign becomes "%25" and
        // cannot be read as the start of an escape.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$&'()*+,;=:@/").find(byte) != std::string_view::npos;
        if (plain) {
            encoded.push_back(byte);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0xF]);
        }
    }
    return encoded;
}

// Changes A to Z only and ignores the process locale, so a host compares the same everywhere.
std::string lowerCasedAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Both tests look at bytes, so any non-ASCII character fails them.
bool isIdentifier(std::string_view text) {
    // all_of is true for an empty range, hence the separate test for empty text.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool isNumber(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decoded value of the first query item with exactly this decoded name;
// none when there is no such item or it has no "=".
std::optional<std::string> firstQueryValue(std::optional<std::string_view> query, std::string_view name) {
    if (!query) return std::nullopt;
    std::string_view rest = *query;
    for (;;) {
        const std::size_t ampersand = rest.find('&');
        const std::string_view item = rest.substr(0, ampersand);
        const std::size_t equals = item.find('=');
        // Without "=", equals is npos and the whole item is the name. The name is decoded before
        // comparing, so "%76=abc" matches "v".
        if (percentDecoded(item.substr(0, equals)) == name) {
            // The first match decides: "v&v=abc" gives none, as the later item is not looked at.
            if (equals == std::string_view::npos) return std::nullopt;
            return percentDecoded(item.substr(equals + 1));
        }
        if (ampersand == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(ampersand + 1);
    }
}

std::optional<std::string> youTubeLink(const LinkParts& link) {
    const auto& parts = link.pathParts;
    std::string identifier;
    if (link.host.ends_with("youtu.be") && parts.size() == 1) {
        identifier = parts[0];
    } else if (parts.size() == 1 && parts[0] == "watch") {
        auto value = firstQueryValue(link.query, "v");
        if (!value) return std::nullopt;
        identifier = std::move(*value);
    } else if (parts.size() == 2 && (parts[0] == "shorts" || parts[0] == "embed" || parts[0] == "live")) {
        identifier = parts[1];
    } else {
        return std::nullopt;
    }
    // The identifier may come from a decoded query value, so this test also keeps "&", "#" and the
    // like out of the URL it is appended to unescaped.
    if (identifier.size() != 11 || !isIdentifier(identifier)) return std::nullopt;
    return "https://www.youtube.com/watch?v=" + identifier;
}

std::optional<std::string> xLink(const LinkParts& link) {
    std::vector<std::string> parts = link.pathParts;
    // Drops "web", so that "/i/web/status/123" is handled as "/i/status/123".
    if (parts.size() >= 3 && parts[0] == "i" && parts[1] == "web" && parts[2] == "status")
        parts.erase(parts.begin() + 1);
    // Parts after the number are ignored: "/name/status/123/photo/1" gives the same URL as
    // "/name/status/123".
    if (parts.size() < 3 || parts[1] != "status" || !isNumber(parts[2]) || !isIdentifier(parts[0]))
        return std::nullopt;
    return "https://x.com/" + parts[0] + "/status/" + parts[2];
}

std::optional<std::string> tikTokLink(const LinkParts& link) {
    const auto& parts = link.pathParts;
    // Short links carry their code as the only path part, a shape accepted on these two hosts
    // alone.
    const bool shortLink = link.host == "vm.tiktok.com" || link.host == "vt.tiktok.com";
    const bool accepted = (shortLink && parts.size() == 1 && isIdentifier(parts[0])) ||
                          (parts.size() == 2 && parts[0] == "t" && isIdentifier(parts[1])) ||
                          (parts.size() == 3 && parts[0].starts_with('@') && parts[1] == "video" &&
                           isNumber(parts[2]));
    if (!accepted) return std::nullopt;
    // Host and path are kept, not rebuilt from the parts, so a trailing slash survives. The "@"
    // name was not limited to identifier characters, which is why the path is encoded again.
    return "https://" + link.host + percentEncodedPath(link.path);
}

std::optional<std::string> instagramLink(const LinkParts& link) {
    const auto& parts = link.pathParts;
    if (parts.size() != 2 || !isIdentifier(parts[1])) return std::nullopt;
    if (parts[0] != "p" && parts[0] != "reel" && parts[0] != "reels" && parts[0] != "tv") return std::nullopt;
    return "https://www.instagram.com/" + parts[0] + "/" + parts[1] + "/";
}

// Hosts are compared whole with a lower-cased host, so entries must be in lower case and each
// subdomain needs its own. No host stands in two rows, so the first match is final.
const std::array<Site, 4>& sites() {
    static const std::array<Site, 4> table{{
        {"YouTube",
         {"youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be", "www.youtu.be"},
         youTubeLink},
        {"X", {"x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"}, xLink},
        {"TikTok", {"tiktok.com", "www.tiktok.com", "m.tiktok.com", "vm.tiktok.com", "vt.tiktok.com"}, tikTokLink},
        {"Instagram", {"instagram.com", "www.instagram.com", "m.instagram.com"}, instagramLink},
    }};
    return table;
}

// A URI parsed by uriparser's strict RFC 3986 grammar: raw spaces, non-ASCII
// characters and malformed escapes do not parse.
class ParsedUri {
public:
    explicit ParsedUri(std::string_view text) {
        const char* errorPosition = nullptr;
        // The URI's ranges point into the text and are not copies, so the text must outlive this
        // object.
        parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPosition) ==
                  URI_SUCCESS;
    }
    ~ParsedUri() {
        // After a failed parse uriparser has already released what it allocated, so only a
        // successful one is freed here.
        if (parsed_) uriFreeUriMembersA(&uri_);
    }
    // A copy would share the path segment list and free it a second time.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool parsed() const { return parsed_; }
    const UriUriA& uri() const { return uri_; }

private:
    UriUriA uri_{};
    bool parsed_ = false;
};

// A null start means the component is absent; one that is present but empty gives an empty view.
std::optional<std::string_view> range(const UriTextRangeA& text) {
    if (!text.first) return std::nullopt;
    return std::string_view(text.first, static_cast<std::size_t>(text.afterLast - text.first));
}

}  // namespace

DownloadLink DownloadLink::parsing(std::string_view text) {
    const auto trimmed = trimmedWhiteSpace(text);
    if (!trimmed || hasMoreCharactersThan(*trimmed, kMaximumCharacters)) reject();

    const ParsedUri parsed(*trimmed);
    if (!parsed.parsed()) reject();
    const UriUriA& uri = parsed.uri();

    const auto scheme = range(uri.scheme);
    if (!scheme) reject();
    const std::string lowerScheme = lowerCasedAscii(*scheme);
    if (lowerScheme != "http" && lowerScheme != "https") reject();
    // An empty user or port ("https://@host", "https://host:") counts too.
    if (uri.userInfo.first || uri.portText.first) reject();
    const auto host = range(uri.hostText);
    if (!host || host->empty()) reject();

    LinkParts link;
    link.host = lowerCasedAscii(*host);
    std::string rawPath;
    // The segments come without their slashes, so each gets one back in front. A link with no path
    // leaves rawPath empty and has no parts.
    for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next)
        rawPath.append("/").append(range(segment->text).value_or(""));
    link.path = percentDecoded(rawPath);
    // Escapes can yield bytes that the check on the raw text never saw, such as %FF, so the
    // decoded path is tested again.
    if (displayText(link.path) != link.path) reject();
    // Splits after decoding, so "%2F" separates parts just as "/" does. For "/watch" the empty
    // piece before the slash is dropped, "watch" is kept, and start becomes 7, past the size of 6,
    // which ends the loop.
    for (std::size_t start = 0; start <= link.path.size();) {
        const std::size_t slash = std::min(link.path.find('/', start), link.path.size());
        if (slash > start) link.pathParts.push_back(link.path.substr(start, slash - start));
        start = slash + 1;
    }
    link.query = range(uri.query);

    for (const Site& site : sites()) {
        if (std::find(site.hosts.begin(), site.hosts.end(), link.host) == site.hosts.end()) continue;
        auto canonical = site.canonical(link);
        // The rebuilt URL must pass the same strict grammar as the input before it is handed out.
        if (!canonical || !ParsedUri(*canonical).parsed()) reject();
        return DownloadLink{std::move(*canonical), std::string(site.platform)};
    }
    reject();
}

Json DownloadLink::toJson() const {
    Json object = Json::object();
    object["url"] = url;
    object["platform"] = platform;
    return object;
}

DownloadLink DownloadLink::fromJson(const Json& object) {
    json::requireObject(object, "download link");
    std::string url = json::requiredText(object, "url");
    std::string platform = json::requiredText(object, "platform");
    return DownloadLink{std::move(url), std::move(platform)};
}

}  // namespace tamarindle

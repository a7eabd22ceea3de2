/*
 * Turns a set of files into the actions offered for them, and an action into its id, title, symbol
 * and hash. The way in is actions(): it reads a format from each file's name, then joins the
 * conversions and the tools for those formats. Nearly everything else first asks format(), and
 * takes an action without one to be a tool, which holds because one bit of the code decides
 * between the two.
 */
#include "app/jobs/WheelAction.h"

#include <QCoreApplication>

#include "app/jobs/FormatVocabulary.h"
#include "app/jobs/ToolVocabulary.h"

namespace tamarindle {

namespace {

// Both id() and fromId() use these words; a changed word would make ids stored earlier unreadable.
constexpr std::string_view kConvert = "convert";
constexpr std::string_view kTool = "tool";

// The text split at its first point that follows a non-empty piece, with empty
// pieces left out: ".convert.jpg" gives "convert" and "jpg", "convert..jpg"
// gives "convert" and ".jpg", and "convert." gives "convert" alone.
std::vector<std::string_view> splitOnce(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop ends once a piece is found, so later points stay in the rest: "tool.a.b" gives
    // "tool" and "a.b".
    for (std::size_t i = 0; i < text.size() && pieces.empty(); ++i) {
        if (text[i] != '.') continue;
        // A leading point has nothing before it (i equals start), so it is skipped and the search
        // goes on behind it.
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::optional<WheelAction> WheelAction::fromId(std::string_view text) {
    const auto pieces = splitOnce(text);
    // Text without a point, or with nothing after it, has fewer than two pieces and names no
    // action.
    if (pieces.size() != 2) return std::nullopt;
    if (pieces[0] == kConvert) {
        if (const auto format = FileFormat::fromRawValue(pieces[1])) return convert(*format);
    } else if (pieces[0] == kTool) {
        if (const auto kind = ToolKind::fromRawValue(pieces[1])) return tool(*kind);
    }
    return std::nullopt;
}

std::optional<FileFormat> WheelAction::format() const {
    if (kind() != Kind::convert) return std::nullopt;
    // A conversion's code is the format's index() unchanged, so this cast needs the enumerators to
    // be numbered by position.
    return FileFormat(static_cast<FileFormat::Value>(code_));
}

std::optional<ToolKind> WheelAction::toolKind() const {
    if (kind() != Kind::tool) return std::nullopt;
    // Clearing the top bit leaves the tool's position: 0x82 becomes 2.
    return ToolKind(static_cast<ToolKind::Value>(code_ & ~toolBit));
}

std::string WheelAction::id() const {
    if (const auto target = format()) return std::string(kConvert) + '.' + std::string(target->rawValue());
    return std::string(kTool) + '.' + std::string(toolKind()->rawValue());
}

QString WheelAction::title() const {
    if (const auto target = format())
        return QCoreApplication::translate("WheelAction", "Convert to %1")
            .arg(QString::fromStdString(target->displayName()));
    return toolTitle(*toolKind());
}

std::string_view WheelAction::symbolName() const {
    if (const auto target = format()) return formatSymbolName(*target);
    return toolSymbolName(*toolKind());
}

std::vector<WheelAction> WheelAction::conversionActions(const std::vector<FileFormat>& formats) {
    if (formats.empty()) return {};
    // One differing format is enough to rule out conversions, since the targets are read from the
    // first format alone.
    for (const FileFormat format : formats)
        if (format != formats.front()) return {};
    std::vector<WheelAction> actions;
    for (const FileFormat target : formats.front().conversionTargets()) actions.push_back(convert(target));
    return actions;
}

std::vector<WheelAction> WheelAction::toolActions(const std::vector<FileFormat>& formats) {
    std::vector<WheelAction> actions;
    for (const ToolKind kind : ToolKind::tools(formats)) actions.push_back(tool(kind));
    return actions;
}

std::vector<WheelAction> WheelAction::actions(const std::vector<FileUrl>& files) {
    std::vector<FileFormat> formats;
    for (const FileUrl& file : files) {
        const auto format = FileFormat::fromUrl(file);
        // A single file of unknown format empties the whole result; it is not just left out.
        if (!format) return {};
        formats.push_back(*format);
    }
    if (formats.empty()) return {};
    // For mixed formats this is empty, and the tools may still have something to offer.
    auto actions = conversionActions(formats);
    const auto tools = toolActions(formats);
    actions.insert(actions.end(), tools.begin(), tools.end());
    return actions;
}

}  // namespace tamarindle

std::size_t std::hash<tamarindle::WheelAction>::operator()(tamarindle::WheelAction action) const noexcept {
    using tamarindle::WheelAction;
    const bool isTool = action.kind() == WheelAction::Kind::tool;
    const std::string_view payload = isTool ? action.toolKind()->rawValue() : action.format()->rawValue();
    const std::size_t seed = std::hash<int>{}(isTool ? 1 : 0);
    // Mixing in the kind keeps a format and a tool with the same raw value from simply sharing the
    // payload's hash. Equal actions have equal kinds and raw values, so they hash alike, as
    // unordered containers require.
    return seed ^ (std::hash<std::string_view>{}(payload) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

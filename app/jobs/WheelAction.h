#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ToolKind.h"

namespace tamarindle {

// Everything the user can do to a set of files: convert each file to a
// format, or run a tool on the set. The same value is shown on a petal, in the
// tray's drop menu and the action picker, and is the action of every job. It
// is one byte: a format's position, or 0x80 plus a tool's position. The byte
// is never stored; what is stored or logged is id().
class WheelAction {
public:
    enum class Kind { convert, tool };

    static constexpr WheelAction convert(FileFormat target) {
        return WheelAction(static_cast<std::uint8_t>(target.index()));
    }
    static constexpr WheelAction tool(ToolKind kind) {
        return WheelAction(static_cast<std::uint8_t>(toolBit | kind.index()));
    }

    // The inverse of id(): "convert.<format raw value>" or "tool.<tool raw
    // value>", compared exactly; any other text gives none.
    static std::optional<WheelAction> fromId(std::string_view text);

    Kind kind() const { return code_ & toolBit ? Kind::tool : Kind::convert; }
    // The target of a conversion; none for a tool.
    std::optional<FileFormat> format() const;
    // The tool; none for a conversion.
    std::optional<ToolKind> toolKind() const;
    std::uint8_t code() const { return code_; }

    // "convert.jpg", "convert.gzip", "tool.readQRCode".
    std::string id() const;
    // "Convert to JPG", or the tool's title.
    QString title() const;
    // The name of the symbol that shows it (an icon in :/icons/).
    std::string_view symbolName() const;

    // The title under which the application shows a tool: nine tools have a
    // longer one of their own, the others keep ToolKind::title(). Defined
    // with the tools' table in ToolVocabulary.cpp.
    static QString toolTitle(ToolKind tool);

    // The conversions of files that are all of one format, in the order of
    // its conversion targets; empty for an empty list or mixed formats.
    static std::vector<WheelAction> conversionActions(const std::vector<FileFormat>& formats);
    // The tools ToolKind::tools offers for the formats, in that order.
    static std::vector<WheelAction> toolActions(const std::vector<FileFormat>& formats);
    // Every action for the files, conversions first; empty when the list is
    // empty or a file's name says no format.
    static std::vector<WheelAction> actions(const std::vector<FileUrl>& files);

    friend constexpr bool operator==(WheelAction, WheelAction) = default;

private:
    static constexpr std::uint8_t toolBit = 0x80;
    constexpr explicit WheelAction(std::uint8_t code) : code_(code) {}

    std::uint8_t code_;
};

}  // namespace tamarindle

// Combines the kind (0 for convert, 1 for tool) with the payload's raw value.
template <>
struct std::hash<tamarindle::WheelAction> {
    std::size_t operator()(tamarindle::WheelAction action) const noexcept;
};

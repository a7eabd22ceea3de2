/*
 * Judges a drop by the state at the moment of release, not by what held when the wheel opened. The
 * checks in decide run in a fixed order and the first to fail sets the outcome, with stillApplies
 * last because it needs the formats of the dropped files.
 */
#include "app/gesture/WheelDrop.h"

#include <algorithm>
#include <exception>

#include "core/ToolKind.h"

namespace tamarindle {

bool WheelDrop::stillApplies(WheelAction action, const std::vector<FileFormat>& formats) {
    if (const auto tool = action.toolKind()) {
        const auto tools = ToolKind::tools(formats);
        return std::find(tools.begin(), tools.end(), *tool) != tools.end();
    }
    // A conversion needs one format common to all files. The empty test comes first because
    // front() must not be called on an empty vector.
    if (formats.empty() || std::any_of(formats.begin(), formats.end(),
                                       [&](FileFormat format) { return format != formats.front(); }))
        return false;
    const auto targets = formats.front().conversionTargets();
    // An action without a tool must hold a format, as it is dereferenced here without a test.
    return std::find(targets.begin(), targets.end(), *action.format()) != targets.end();
}

WheelDrop WheelDrop::decide(bool allowed, const std::vector<FileUrl>& urls, std::optional<int> petal,
                            const std::vector<WheelAction>& actions, const DragSelection* selection) {
    if (!allowed) return {Outcome::refusedAndClosed, std::nullopt};
    // The sign is tested before the cast, which would turn -1 into a huge index. With five
    // actions, petals 0 to 4 pass; the rest get the default outcome, a refusal that leaves the
    // wheel open.
    if (!petal || *petal < 0 || static_cast<std::size_t>(*petal) >= actions.size()) return {};
    if (!selection) return {};
    std::vector<std::filesystem::path> paths;
    for (const FileUrl& url : urls) paths.push_back(url.path());
    try {
        selection->verify(paths);
    } catch (const std::exception&) {
        // Changed, replaced, moved or gone since the wheel opened.
        return {Outcome::refusedAndClosed, std::nullopt};
    }
    std::vector<FileFormat> formats;
    for (const FileUrl& url : urls) {
        const auto format = FileFormat::fromUrl(url);
        // One file of unknown format refuses the whole drop.
        if (!format) return {};
        formats.push_back(*format);
    }
    const WheelAction action = actions[static_cast<std::size_t>(*petal)];
    if (!stillApplies(action, formats)) return {};
    return {Outcome::taken, action};
}

}  // namespace tamarindle

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QString>

#include "app/jobs/MainWindowPort.h"

namespace tamarindle {

// What the window shows of its four sections (MainSection itself is in
// MainWindowPort.h, where the job center and the shell reach it).

// Home, Tools, Activity, Formats: the sidebar's order.
const std::array<MainSection, 4>& allMainSections();
// "home", "tools", "activity", "formats", and back; any other text is none.
std::string_view rawValue(MainSection section);
std::optional<MainSection> mainSectionFromRawValue(std::string_view text);
// The sidebar's text and the window title's first half.
QString title(MainSection section);
// The name of the section's symbol (an icon in :/icons/).
std::string_view symbolName(MainSection section);

}  // namespace tamarindle

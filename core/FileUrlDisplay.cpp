// FileUrl's display forms, apart from the rest of it: they need ICU, which a
// program that only passes URLs on (the command-line verbs) then neither
// links nor loads.
#include "core/DisplayText.h"
#include "core/FileUrl.h"

namespace tamarindle {

std::string FileUrl::displayName() const { return displayText(fileName()); }

std::string FileUrl::displayPath() const { return displayText(path_); }

}  // namespace tamarindle

/*
 * Groups the tools into six fixed families and narrows them by the search text. matches() joins
 * the fixed familyOf() table with the stored search, tools() runs it over every kind, and
 * hasMatches() asks tools() about each family this object holds. The English names serve as keys
 * throughout and are translated only in displayName().
 */
#include "app/mainwindow/ToolFamilies.h"

#include <QCoreApplication>

#include "app/jobs/ToolVocabulary.h"
#include "app/jobs/WheelAction.h"

namespace tamarindle {

namespace {

// The macro only marks the names for translation; the array keeps the English text. familyOf()
// picks names by index, so a reordering here must be repeated there.
constexpr std::array<std::string_view, 6> kFamilies{
    QT_TRANSLATE_NOOP("ToolFamilies", "Any File"), QT_TRANSLATE_NOOP("ToolFamilies", "Images"),
    QT_TRANSLATE_NOOP("ToolFamilies", "Video"),    QT_TRANSLATE_NOOP("ToolFamilies", "Audio"),
    QT_TRANSLATE_NOOP("ToolFamilies", "Documents"), QT_TRANSLATE_NOOP("ToolFamilies", "Archives"),
};

}  // namespace

const std::array<std::string_view, 6>& ToolFamilies::standard() { return kFamilies; }

std::string_view ToolFamilies::familyOf(ToolKind tool) {
    switch (tool) {
    case ToolKind::compress:
    case ToolKind::removeMetadata: return kFamilies[0];
    case ToolKind::cropImage:
    case ToolKind::createPDF:
    case ToolKind::createCollage:
    case ToolKind::readQRCode: return kFamilies[1];
    case ToolKind::muteVideo:
    case ToolKind::trimVideo:
    case ToolKind::cropVideo:
    case ToolKind::changeVideoSpeed:
    case ToolKind::joinVideos:
    case ToolKind::videoSnapshots:
    case ToolKind::splitVideo: return kFamilies[2];
    case ToolKind::normalizeAudio:
    case ToolKind::audioToVideo:
    case ToolKind::trimAudio:
    case ToolKind::audioChannels: return kFamilies[3];
    case ToolKind::splitPDF:
    case ToolKind::mergePDF: return kFamilies[4];
    case ToolKind::extractArchive: return kFamilies[5];
    }
    // A tool that no case names falls into "Any File".
    return kFamilies[0];
}

QString ToolFamilies::displayName(std::string_view family) {
    // translate() reads up to a terminating null, which a string_view does not promise; the
    // QByteArray copy adds one.
    return QCoreApplication::translate("ToolFamilies", QByteArray(family.data(), static_cast<qsizetype>(family.size())));
}

bool ToolFamilies::matches(ToolKind tool, std::string_view family) const {
    if (familyOf(tool) != family) return false;
    if (search_.isEmpty()) return true;
    // The search is one literal run of characters, spaces included: "trim video" does not find
    // "Trim a Video".
    return WheelAction::toolTitle(tool).contains(search_, Qt::CaseInsensitive) ||
           toolBlurb(tool).contains(search_, Qt::CaseInsensitive);
}

std::vector<ToolKind> ToolFamilies::tools(std::string_view family) const {
    std::vector<ToolKind> found;
    for (const ToolKind tool : ToolKind::allCases())
        if (matches(tool, family)) found.push_back(tool);
    return found;
}

bool ToolFamilies::hasMatches() const {
    for (const std::string_view family : families_)
        if (!tools(family).empty()) return true;
    return false;
}

}  // namespace tamarindle

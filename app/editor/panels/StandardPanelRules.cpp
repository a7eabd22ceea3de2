/*
 * Decides from plain values what the generic editor panel shows for a tool, and words its file,
 * frame time and position texts. The functions share no state and can be called in any order, so a
 * caller can ask again whenever its inputs change. A tool's sections come back as a bit mask to be
 * tested with &, whereas its preview is a single choice.
 */
#include "app/editor/panels/StandardPanelRules.h"

#include <algorithm>

#include <QStringList>

#include "core/NumberFormat.h"

namespace tamarindle::StandardPanelRules {

unsigned sections(ToolKind tool) {
    // Bits combine by OR: trimAudio gives 1 | 4 | 32 = 37. A tool without a case gets 0, hence no
    // section at all.
    switch (tool) {
    case ToolKind::trimVideo: return trimStrip | transport;
    case ToolKind::trimAudio: return trimStrip | transport | silence;
    case ToolKind::changeVideoSpeed: return playheadSlider | transport | speed;
    case ToolKind::videoSnapshots: return playheadSlider | transport | frameTimes;
    case ToolKind::splitVideo: return playheadSlider | transport | splitPoints;
    case ToolKind::joinVideos:
    case ToolKind::createCollage: return order;
    case ToolKind::audioChannels: return channels;
    default: return 0;
    }
}

Preview preview(ToolKind tool, bool hasImage, bool showsVideo) {
    // A crop tool whose picture is not there yet falls through, so it can still end up with the
    // video preview or with none.
    if ((tool == ToolKind::cropImage || tool == ToolKind::cropVideo) && hasImage) return Preview::crop;
    if (tool == ToolKind::createCollage) return Preview::collage;
    if (showsVideo) return Preview::video;
    if (tool == ToolKind::trimAudio) return Preview::waveformSymbol;
    if (tool == ToolKind::audioToVideo) return Preview::cover;
    return Preview::none;
}

QString fileLine(const std::vector<FileUrl>& urls) {
    if (urls.size() == 1) return QString::fromStdString(urls.front().fileName());
    // An empty list lands here too and reads "0 files".
    return QString::fromStdString(formatUnsigned(urls.size())) + QStringLiteral(" files");
}

double playheadMaximum(const std::optional<MediaDetails>& media) {
    // The floor keeps the slider's range from collapsing: a duration of 0 gives 0.001.
    return std::max(media ? media->duration : 1.0, 0.001);
}

QString frameTimesText(const std::vector<double>& times) {
    QStringList texts;
    for (const double time : times) texts << QString::fromStdString(formatFixed(time, 2)) + QLatin1Char('s');
    return texts.join(QStringLiteral(", "));
}

QString positionText(double seconds) { return QString::fromStdString(formatFixed(seconds, 2)) + QStringLiteral(" s"); }

}  // namespace tamarindle::StandardPanelRules

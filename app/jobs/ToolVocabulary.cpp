/*
 * Supplies the words and symbols the application shows for a tool, and works out which file
 * formats a tool takes. The words sit in one constant table indexed by the tool's position, so a
 * lookup is a plain array access with no search. Titles and blurbs are kept as untranslated source
 * text and translated at each call, so they follow the translators installed at that moment. The
 * accepted formats are not in the table: they are found by asking ToolKind::tools about one format
 * after another.
 */
#include "app/jobs/ToolVocabulary.h"

#include <algorithm>
#include <array>

#include <QCoreApplication>

#include "app/jobs/WheelAction.h"

namespace tamarindle {

namespace {

// One row of the table. A row in the wrong place gives a tool another tool's words, and a missing
// last row still compiles, as std::array fills it with nulls; a new tool therefore needs its row
// at its own position.
struct ToolWords {
    // The application's own title, or null where ToolKind::title() is used.
    const char* title;
    // A view, as it is handed out as it stands; the other two are C strings because translate()
    // takes those.
    std::string_view symbol;
    // Set in every row, unlike the title: toolBlurb() has no fallback for null.
    const char* blurb;
};

// In ToolKind's declaration order. Titles and blurbs are looked up for
// translation under the "ToolKind" context.
constexpr std::array<ToolWords, ToolKind::count> kTools{{
    {nullptr, "arrow.down.right.and.arrow.up.left",
     QT_TRANSLATE_NOOP("ToolKind", "Make images, video, audio and PDFs smaller.")},
    {nullptr, "eye.slash", QT_TRANSLATE_NOOP("ToolKind", "Strip location, camera and editing details.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Crop Image"), "crop",
     QT_TRANSLATE_NOOP("ToolKind", "Crop to a preset ratio or any size.")},
    {nullptr, "speaker.wave.2", QT_TRANSLATE_NOOP("ToolKind", "Even out loudness to a standard level.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Remove Audio from Video"), "speaker.slash",
     QT_TRANSLATE_NOOP("ToolKind", "Remove the audio track from a video.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Trim Video"), "timeline.selection",
     QT_TRANSLATE_NOOP("ToolKind", "Keep only the part you need.")},
    {nullptr, "doc.on.doc", QT_TRANSLATE_NOOP("ToolKind", "Save every page as its own PDF.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Extract Archive"), "archivebox",
     QT_TRANSLATE_NOOP("ToolKind", "Unpack zip, tar, gzip and rar archives.")},
    {nullptr, "doc.badge.plus", QT_TRANSLATE_NOOP("ToolKind", "Combine images into one PDF.")},
    {nullptr, "doc.on.doc.fill", QT_TRANSLATE_NOOP("ToolKind", "Join several PDFs in order.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Crop Video"), "crop",
     QT_TRANSLATE_NOOP("ToolKind", "Crop the frame without re-timing.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Change Video Speed"), "gauge.with.dots.needle.67percent",
     QT_TRANSLATE_NOOP("ToolKind", "Speed up or slow down, ¼× to 4×.")},
    {nullptr, "film.stack", QT_TRANSLATE_NOOP("ToolKind", "Stitch clips into one video.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Video Snapshots"), "camera.viewfinder",
     QT_TRANSLATE_NOOP("ToolKind", "Save still frames as images.")},
    {nullptr, "scissors", QT_TRANSLATE_NOOP("ToolKind", "Cut a video into clips.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Create Video from Audio"), "waveform.badge.plus",
     QT_TRANSLATE_NOOP("ToolKind", "Turn audio into a shareable video.")},
    {nullptr, "timeline.selection", QT_TRANSLATE_NOOP("ToolKind", "Cut silence or pick a range.")},
    {QT_TRANSLATE_NOOP("ToolKind", "Convert Audio Channels"), "hifispeaker.2",
     QT_TRANSLATE_NOOP("ToolKind", "Switch between mono and stereo.")},
    {nullptr, "square.grid.2x2", QT_TRANSLATE_NOOP("ToolKind", "Lay out images on one canvas.")},
    {nullptr, "qrcode.viewfinder", QT_TRANSLATE_NOOP("ToolKind", "Read QR codes in images and PDFs.")},
}};

}  // namespace

// Defined here, beside the table it reads.
QString WheelAction::toolTitle(ToolKind tool) {
    if (const char* title = kTools[tool.index()].title) return QCoreApplication::translate("ToolKind", title);
    // This title is shown as ToolKind gives it, without a translation lookup. The length is passed
    // along because a string view need not end in a zero byte.
    const auto title = tool.title();
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view toolSymbolName(ToolKind tool) { return kTools[tool.index()].symbol; }

QString toolBlurb(ToolKind tool) { return QCoreApplication::translate("ToolKind", kTools[tool.index()].blurb); }

bool toolNeedsSeveralFiles(ToolKind tool) {
    return tool == ToolKind::joinVideos || tool == ToolKind::mergePDF || tool == ToolKind::createCollage;
}

std::vector<FileFormat> acceptedFormats(ToolKind tool) {
    // Asks what is offered for a whole selection of the given formats and looks for this tool in
    // the answer.
    const auto offers = [tool](const std::vector<FileFormat>& formats) {
        const auto tools = ToolKind::tools(formats);
        return std::find(tools.begin(), tools.end(), tool) != tools.end();
    };
    std::vector<FileFormat> accepted;
    // The pair stands for two files of one format and finds tools that a single file is not
    // offered. The test joins both questions with "or", so a format that passes both is still
    // added once.
    for (const FileFormat format : FileFormat::allCases())
        if (offers({format}) || offers({format, format})) accepted.push_back(format);
    return accepted;
}

}  // namespace tamarindle

/*
 * Holds the names and the order of the tools and decides which of them a selection of files
 * offers. A tool's value picks its row in one table, and lookup by text searches the same table
 * the other way round. For one file the answer is a fixed list chosen by format. For several,
 * rules over the whole selection mark tools in a bit set, which is then read out in the order of
 * allCases().
 */
#include "core/ToolKind.h"

#include <algorithm>
#include <bitset>

namespace tamarindle {

namespace {

using T = ToolKind;
using F = FileFormat;

struct ToolInfo {
    std::string_view rawValue;
    std::string_view title;
};

// The row number is the tool's value: rawValue() and title() index by it and fromRawValue() casts
// it back, so the rows must stay in the order of the enumerators. Titles may repeat ("Crop" stands
// for images and for videos), so only the raw value identifies a tool.
constexpr std::array<ToolInfo, ToolKind::count> kTools = {{
    {"compress", "Compress"},
    {"removeMetadata", "Remove Metadata"},
    {"cropImage", "Crop"},
    {"normalizeAudio", "Normalize Volume"},
    {"muteVideo", "Remove Audio"},
    {"trimVideo", "Trim"},
    {"splitPDF", "Split PDF"},
    {"extractArchive", "Extract"},
    {"createPDF", "Create PDF"},
    {"mergePDF", "Merge PDFs"},
    {"cropVideo", "Crop"},
    {"changeVideoSpeed", "Change Speed"},
    {"joinVideos", "Join Videos"},
    {"videoSnapshots", "Snapshots"},
    {"splitVideo", "Split Video"},
    {"audioToVideo", "Create Video"},
    {"trimAudio", "Trim Audio"},
    {"audioChannels", "Audio Channels"},
    {"createCollage", "Create Collage"},
    {"readQRCode", "Read QR Codes"},
}};

// The tools a single file of the format offers.
std::vector<ToolKind> singleFileTools(FileFormat format) {
    // The first test that holds decides, so the switch below sees only formats that are not still
    // images, audio, video or archives.
    if (format.isStillImage()) return {T::compress, T::removeMetadata, T::cropImage, T::readQRCode};
    if (format.category() == "Audio")
        return {T::compress, T::removeMetadata, T::normalizeAudio, T::audioToVideo, T::trimAudio, T::audioChannels};
    if (format.isVideo())
        return {T::compress,  T::removeMetadata,   T::muteVideo,      T::trimVideo,
                T::cropVideo, T::changeVideoSpeed, T::videoSnapshots, T::splitVideo};
    if (format.category() == "Archives") return {T::extractArchive};
    switch (format) {
    case F::avif: case F::bmp:
        return {T::readQRCode};
    case F::gif:
        return {T::removeMetadata, T::readQRCode};
    case F::pdf:
        return {T::compress, T::removeMetadata, T::splitPDF, T::readQRCode};
    default:
        return {};
    }
}

bool isPDFSourceImage(FileFormat format) { return format.isRasterImage() || format == F::svg; }

bool isQRSource(FileFormat format) { return format.isRasterImage() || format == F::pdf || format == F::gif; }

}  // namespace

const std::array<ToolKind, ToolKind::count>& ToolKind::allCases() {
    static constexpr std::array<ToolKind, count> cases{
        T::compress,       T::removeMetadata, T::cropImage,        T::normalizeAudio, T::muteVideo,
        T::trimVideo,      T::splitPDF,       T::extractArchive,   T::createPDF,      T::mergePDF,
        T::cropVideo,      T::changeVideoSpeed, T::joinVideos,     T::videoSnapshots, T::splitVideo,
        T::audioToVideo,   T::trimAudio,      T::audioChannels,    T::createCollage,  T::readQRCode};
    return cases;
}

const std::array<ToolKind, 11>& ToolKind::editorTools() {
    static constexpr std::array<ToolKind, 11> tools{
        T::cropImage,  T::cropVideo,    T::trimVideo, T::changeVideoSpeed, T::joinVideos,   T::videoSnapshots,
        T::splitVideo, T::audioToVideo, T::trimAudio, T::audioChannels,    T::createCollage};
    return tools;
}

std::optional<ToolKind> ToolKind::fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < count; ++i)
        if (kTools[i].rawValue == text) return ToolKind(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view ToolKind::rawValue() const { return kTools[value_].rawValue; }

std::string_view ToolKind::title() const { return kTools[value_].title; }

bool ToolKind::opensEditor() const {
    const auto& editor = editorTools();
    return std::find(editor.begin(), editor.end(), *this) != editor.end();
}

std::vector<ToolKind> ToolKind::tools(const std::vector<FileFormat>& formats) {
    if (formats.empty()) return {};
    if (formats.size() == 1) return singleFileTools(formats.front());

    const auto every = [&](auto predicate) { return std::all_of(formats.begin(), formats.end(), predicate); };
    std::bitset<count> offered;
    const auto add = [&](ToolKind tool) { offered.set(tool.index()); };

    const FileFormat first = formats.front();
    // Files of one format keep their single-file tools except those that open an editor.
    // joinVideos and createCollage open one too, but come in through their own rules below.
    if (every([&](FileFormat f) { return f == first; }))
        for (const ToolKind tool : singleFileTools(first))
            if (!tool.opensEditor()) add(tool);
    if (every(isPDFSourceImage)) add(createPDF);
    if (every([](FileFormat f) { return f.isRasterImage(); })) {
        add(createCollage);
        add(readQRCode);
    }
    if (every([](FileFormat f) { return f.isVideo(); })) add(joinVideos);
    if (every([](FileFormat f) { return f == F::pdf; })) add(mergePDF);
    if (every([](FileFormat f) { return f.category() == "Archives"; })) add(extractArchive);
    // A PDF and a GIF differ in format, so the first rule adds nothing, yet both are QR sources
    // and readQRCode is offered. Marking a tool twice changes nothing.
    if (every(isQRSource)) add(readQRCode);

    // For two PDFs this puts mergePDF between splitPDF and readQRCode, although it was marked
    // after both.
    std::vector<ToolKind> result;
    for (const ToolKind tool : allCases())
        if (offered.test(tool.index())) result.push_back(tool);
    return result;
}

// None of these is in a single-file list, so tools() offers them only from two files on.
bool ToolKind::combinesFiles() const {
    return value_ == createPDF || value_ == mergePDF || value_ == createCollage || value_ == joinVideos;
}

}  // namespace tamarindle

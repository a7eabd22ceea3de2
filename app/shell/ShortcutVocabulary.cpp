/*
 * Two constant tables, one of target formats and one of tools, decide what is offered here.
 * Parsing a raw value and finding a title both go through entryOf, and the lists are copied from
 * the same rows, so a value is listed, accepted and titled together or not at all. The rows keep
 * untranslated source texts; the translation is looked up at each request, so a title follows the
 * translators installed at that moment.
 */
#include "app/shell/ShortcutVocabulary.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>

namespace tamarindle::shortcutVocabulary {

namespace {

// The title is the source text, not yet translated. It stands inside QT_TRANSLATE_NOOP in the
// table because translated() passes a variable, from which Qt's extraction tool could not collect
// the text.
struct FormatEntry {
    FileFormat format;
    const char* title;
};

// The order of the rows is the order formats() returns. The count is part of that function's
// return type, so a new row means raising it here, in the definition below and in the header.
constexpr std::array<FormatEntry, 21> kFormats{{
    {FileFormat::jpg, QT_TRANSLATE_NOOP("ShortcutActions", "JPEG")},
    {FileFormat::png, QT_TRANSLATE_NOOP("ShortcutActions", "PNG")},
    {FileFormat::webp, QT_TRANSLATE_NOOP("ShortcutActions", "WebP")},
    {FileFormat::heic, QT_TRANSLATE_NOOP("ShortcutActions", "HEIC")},
    {FileFormat::tiff, QT_TRANSLATE_NOOP("ShortcutActions", "TIFF")},
    {FileFormat::pdf, QT_TRANSLATE_NOOP("ShortcutActions", "PDF")},
    {FileFormat::docx, QT_TRANSLATE_NOOP("ShortcutActions", "Word (DOCX)")},
    {FileFormat::txt, QT_TRANSLATE_NOOP("ShortcutActions", "Plain Text")},
    {FileFormat::mp3, QT_TRANSLATE_NOOP("ShortcutActions", "MP3")},
    {FileFormat::m4a, QT_TRANSLATE_NOOP("ShortcutActions", "M4A (AAC)")},
    {FileFormat::wav, QT_TRANSLATE_NOOP("ShortcutActions", "WAV")},
    {FileFormat::aiff, QT_TRANSLATE_NOOP("ShortcutActions", "AIFF")},
    {FileFormat::flac, QT_TRANSLATE_NOOP("ShortcutActions", "FLAC")},
    {FileFormat::mp4, QT_TRANSLATE_NOOP("ShortcutActions", "MP4")},
    // The player's name means nothing here: the container's does.
    {FileFormat::mov, QT_TRANSLATE_NOOP("ShortcutActions", "MOV")},
    {FileFormat::mkv, QT_TRANSLATE_NOOP("ShortcutActions", "MKV")},
    {FileFormat::gif, QT_TRANSLATE_NOOP("ShortcutActions", "Animated GIF")},
    {FileFormat::zip, QT_TRANSLATE_NOOP("ShortcutActions", "ZIP")},
    {FileFormat::tar, QT_TRANSLATE_NOOP("ShortcutActions", "TAR")},
    {FileFormat::gzip, QT_TRANSLATE_NOOP("ShortcutActions", "TAR.GZ")},
    {FileFormat::rar, QT_TRANSLATE_NOOP("ShortcutActions", "RAR")},
}};

// Both texts are source texts, marked for translation like a format's title.
struct ToolEntry {
    ToolKind tool;
    const char* title;
    const char* subtitle;
};

// Each marker must name the context that translated() looks up, "ShortcutActions"; under another
// one the text would be extracted but not found, and would show untranslated.
constexpr std::array<ToolEntry, 8> kTools{{
    {ToolKind::compress, QT_TRANSLATE_NOOP("ShortcutActions", "Compress"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Make files smaller")},
    {ToolKind::removeMetadata, QT_TRANSLATE_NOOP("ShortcutActions", "Remove Metadata"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Strip location and camera details")},
    {ToolKind::normalizeAudio, QT_TRANSLATE_NOOP("ShortcutActions", "Normalize Volume"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Even out loudness")},
    {ToolKind::muteVideo, QT_TRANSLATE_NOOP("ShortcutActions", "Remove Audio"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Silence a video")},
    {ToolKind::extractArchive, QT_TRANSLATE_NOOP("ShortcutActions", "Extract Archive"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Unpack zip, tar, gzip, rar")},
    {ToolKind::createPDF, QT_TRANSLATE_NOOP("ShortcutActions", "Create PDF"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Combine images into a PDF")},
    {ToolKind::mergePDF, QT_TRANSLATE_NOOP("ShortcutActions", "Merge PDFs"),
     QT_TRANSLATE_NOOP("ShortcutActions", "Join PDFs in order")},
    {ToolKind::splitPDF, QT_TRANSLATE_NOOP("ShortcutActions", "Split PDF"),
     QT_TRANSLATE_NOOP("ShortcutActions", "One PDF per page")},
}};

// Null means that the format is not offered, which callers use as the test for it. Otherwise the
// pointer leads into the constant table and stays valid as long as the program runs.
const FormatEntry* entryOf(FileFormat format) {
    const auto found = std::find_if(kFormats.begin(), kFormats.end(),
                                    [format](const FormatEntry& entry) { return entry.format == format; });
    return found == kFormats.end() ? nullptr : &*found;
}

const ToolEntry* entryOf(ToolKind tool) {
    const auto found =
        std::find_if(kTools.begin(), kTools.end(), [tool](const ToolEntry& entry) { return entry.tool == tool; });
    return found == kTools.end() ? nullptr : &*found;
}

// One member of every entry, in the table's order.
template <typename T, typename Entry, std::size_t N>
std::array<T, N> column(const std::array<Entry, N>& entries, T Entry::*member) {
    // The index pack expands to one initializer per row: three rows give {entries[0].*member,
    // entries[1].*member, entries[2].*member}. Building the array in one step means that T needs
    // no default constructor.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<T, N>{(entries[I].*member)...};
    }(std::make_index_sequence<N>{});
}

// Without a translation for the text, Qt returns the source text itself, so a title is still
// readable.
QString translated(const char* text) { return text ? QCoreApplication::translate("ShortcutActions", text) : QString(); }

}  // namespace

const std::array<FileFormat, 21>& formats() {
    // Built at the first call and kept, so the returned reference stays valid between calls.
    static const auto formats = column(kFormats, &FormatEntry::format);
    return formats;
}

const std::array<ToolKind, 8>& tools() {
    static const auto tools = column(kTools, &ToolEntry::tool);
    return tools;
}

std::optional<FileFormat> format(std::string_view rawValue) {
    const auto format = FileFormat::fromRawValue(rawValue);
    // Being a known FileFormat is not enough: avif, which has no row, ends as nullopt just as an
    // unknown text does.
    if (!format || !entryOf(*format)) return std::nullopt;
    return format;
}

std::optional<ToolKind> tool(std::string_view rawValue) {
    const auto tool = ToolKind::fromRawValue(rawValue);
    // The table narrows ToolKind in the same way, so a tool that has no row is refused even when
    // its raw value is known.
    if (!tool || !entryOf(*tool)) return std::nullopt;
    return tool;
}

QString formatTitle(FileFormat format) {
    const FormatEntry* entry = entryOf(format);
    // A format that is not offered gets an empty title instead of an error, so a caller that needs
    // to tell the two apart checks format() or formats() first.
    return entry ? translated(entry->title) : QString();
}

QString toolTitle(ToolKind tool) {
    const ToolEntry* entry = entryOf(tool);
    return entry ? translated(entry->title) : QString();
}

QString toolSubtitle(ToolKind tool) {
    const ToolEntry* entry = entryOf(tool);
    return entry ? translated(entry->subtitle) : QString();
}

}  // namespace tamarindle::shortcutVocabulary

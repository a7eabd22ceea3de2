#include "entry/worker/WorkLibraries.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ToolKind.h"
#include "entry/protocol/WorkerMessages.h"
#include "platform/lazy/LazyLibrary.h"
#include "platform/media/MediaInput.h"

// Present where each library is loaded on first use (not in sanitized builds,
// which link them all at start).
extern "C" {
extern TamarindleLazyLibrary tamarindle_lazy_archive __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_avcodec __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_avformat __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_avif __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_avutil __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_b2 __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_cairo __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_exiv2 __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_gif __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_gio __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_gobject __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_heif __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_jpeg __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_lcms2 __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_pango __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_pangocairo __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_poppler_glib __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_rsvg __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_swscale __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_tiff __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_webp __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_webpdemux __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_webpmux __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_xml2 __attribute__((weak));
extern TamarindleLazyLibrary tamarindle_lazy_zxing __attribute__((weak));
}

namespace tamarindle {

namespace {

// The libraries that go together, a bit each: those of one codec or one
// engine.
enum Group : std::uint32_t {
    kImages = 1u << 0,  // metadata and colour, which every image conversion uses
    kJpeg = 1u << 1,
    kWebp = 1u << 2,
    kHeif = 1u << 3,
    kAvif = 1u << 4,
    kTiff = 1u << 5,
    kGif = 1u << 6,
    kSvg = 1u << 7,
    kPdf = 1u << 8,
    kText = 1u << 9,
    kMedia = 1u << 10,
    kArchives = 1u << 11,
    kCodes = 1u << 12,
};

std::vector<TamarindleLazyLibrary*> librariesOf(Group group) {
    switch (group) {
    case kImages: return {&tamarindle_lazy_exiv2, &tamarindle_lazy_lcms2};
    case kJpeg: return {&tamarindle_lazy_jpeg};
    case kWebp: return {&tamarindle_lazy_webp, &tamarindle_lazy_webpdemux, &tamarindle_lazy_webpmux};
    case kHeif: return {&tamarindle_lazy_heif};
    case kAvif: return {&tamarindle_lazy_avif};
    case kTiff: return {&tamarindle_lazy_tiff};
    case kGif: return {&tamarindle_lazy_gif};
    case kSvg:
        return {&tamarindle_lazy_gobject, &tamarindle_lazy_gio, &tamarindle_lazy_cairo, &tamarindle_lazy_xml2,
                &tamarindle_lazy_rsvg};
    case kPdf: return {&tamarindle_lazy_gobject, &tamarindle_lazy_cairo, &tamarindle_lazy_poppler_glib};
    case kText:
        return {&tamarindle_lazy_gobject, &tamarindle_lazy_cairo, &tamarindle_lazy_pango, &tamarindle_lazy_pangocairo};
    case kMedia:
        return {&tamarindle_lazy_avutil, &tamarindle_lazy_avcodec, &tamarindle_lazy_avformat, &tamarindle_lazy_swscale};
    case kArchives: return {&tamarindle_lazy_archive, &tamarindle_lazy_b2};
    case kCodes: return {&tamarindle_lazy_zxing};
    }
    return {};
}

std::uint32_t groupsOf(FileFormat format) {
    switch (format) {
    case FileFormat::jpg: return kImages | kJpeg;
    case FileFormat::png:
    case FileFormat::bmp: return kImages;
    case FileFormat::webp: return kImages | kWebp;
    case FileFormat::heic: return kImages | kHeif;
    case FileFormat::avif: return kImages | kAvif;
    case FileFormat::tiff: return kImages | kTiff;
    case FileFormat::gif: return kImages | kGif;
    case FileFormat::svg: return kImages | kSvg;
    case FileFormat::pdf: return kPdf;
    case FileFormat::docx:
    case FileFormat::txt: return kText;
    default: break;
    }
    if (format.category() == "Audio" || format.category() == "Video") return kMedia;
    if (format.category() == "Archives") return kArchives;
    return 0;
}

// A batch's first files tell its kinds well enough: one of another kind
// further on loads what it needs in the copy, as a batch's copy loads
// anything once for all its files.
constexpr std::size_t kFilesLookedAt = 100;

// The groups of the formats of the request's files and of its target, and of
// the tools that need a library of their own.
std::uint32_t groupsOf(const Json& request) {
    std::vector<FileUrl> files;
    for (const char* key : {"sources", "files"})
        if (const Json* listed = json::optional(request, key)) {
            const Json first = listed->is_array() && listed->size() > kFilesLookedAt
                                   ? Json(listed->begin(), listed->begin() + kFilesLookedAt)
                                   : *listed;
            const std::vector<FileUrl> more = worker::urlsOf(first, key);
            files.insert(files.end(), more.begin(), more.end());
        }
    if (const Json* file = json::optional(request, "file")) files.push_back(worker::urlOf(*file, "file"));
    std::uint32_t groups = 0;
    for (const FileUrl& file : files)
        if (const auto format = FileFormat::fromUrl(file)) groups |= groupsOf(*format);
    if (const Json* target = json::optional(request, "target"); target && target->is_string())
        if (const auto format = FileFormat::fromRawValue(target->get<std::string>())) groups |= groupsOf(*format);
    if (const Json* tool = json::optional(request, "tool"); tool && tool->is_string())
        if (ToolKind::fromRawValue(tool->get<std::string>()) == ToolKind::readQRCode) groups |= kCodes;
    return groups;
}

}  // namespace

void WorkLibraries::prepareFor(const Json& request) {
    std::uint32_t wanted = 0;
    try {
        wanted = groupsOf(request) & ~tried_;
    } catch (const std::exception&) {
        return;  // a request that cannot be read is refused by its copy
    }
    for (std::uint32_t bit = 1; wanted != 0; bit <<= 1) {
        if (!(wanted & bit)) continue;
        wanted &= ~bit;
        tried_ |= bit;
        bool loaded = true;
        for (TamarindleLazyLibrary* library : librariesOf(static_cast<Group>(bit))) {
            if (library) tamarindle_preload_lazy_library(library);
            loaded = loaded && (!library || library->bound);
        }
        // What the media libraries work out as they first read a file is
        // worked out once here too, where it could be loaded.
        if (bit == kMedia && loaded) prepareMediaReading();
    }
}

}  // namespace tamarindle

/*
 * Turns the way a worker ended into the failure the user reads. workerEndFailure() tests the
 * possible causes in a fixed order, from the most specific to the least, and the first that
 * applies decides the words; damaged() is what remains when no other cause is found. The WorkKind,
 * which workKindOf() derives from the file names, picks the wording within a cause. Part of the
 * evidence is plain text the worker left on its standard error, searched for known phrases. The
 * functions share no state, so they can be called in any order.
 */
#include "entry/client/WorkerEnd.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <string_view>

#include "core/FileFormat.h"
#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

constexpr const char* kMemoryDetails = "The work needed more memory than it may take.";
constexpr const char* kReinstall = "Reinstall Tamarindle.";

bool mentions(const std::string& text, std::initializer_list<std::string_view> phrases) {
    for (const std::string_view phrase : phrases)
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

// What the system's loader or allocator wrote when memory ran out: a C++
// allocation's std::bad_alloc, GLib's and other libraries' own words.
bool ranOutOfMemory(const std::string& diagnostics) {
    // The search is case-sensitive, which is why "out of memory" is listed in two spellings.
    return mentions(diagnostics, {"bad_alloc", "failed to allocate", "Cannot allocate memory", "out of memory",
                                  "Out of memory", "memory exhausted"});
}

// The library named in the dynamic loader's "error while loading shared
// libraries: NAME: ..." line.
std::optional<std::string> libraryTheLoaderMissed(const std::string& diagnostics) {
    constexpr std::string_view marker = "error while loading shared libraries: ";
    const auto at = diagnostics.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // The name runs from the end of the marker to the next colon: "libraries: libfoo.so.1: cannot
    // open" gives "libfoo.so.1". Without a colon, or with nothing before it, no library is
    // reported rather than a partial or empty name.
    const auto start = at + marker.size();
    const auto end = diagnostics.find(':', start);
    if (end == std::string::npos || end == start) return std::nullopt;
    return diagnostics.substr(start, end - start);
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The abbreviation comes without its prefix, "SEGV" for SIGSEGV, and is null for a signal
        // that has no name, in which case the number is shown. A wait status of 11 thus reads as
        // SIGSEGV, and one of 256 as an exit with status 1.
        const char* name = ::sigabbrev_np(signal);
        return "Tamarindle’s engine process ended on " +
               (name ? std::string("SIG") + name : "signal " + formatInteger(signal)) + " while it did this work.";
    }
    if (WIFEXITED(status))
        return "Tamarindle’s engine process ended with status " + formatInteger(WEXITSTATUS(status)) +
               " while it did this work.";
    return "Tamarindle’s engine process ended while it did this work.";
}

ConversionFailure damaged(WorkKind kind, std::string details) {
    switch (kind) {
    case WorkKind::images:
        return ConversionFailure::failed("This image is damaged or isn’t in a format Tamarindle can read.",
                                         "Open the image in another app to check it, or try a different copy.",
                                         std::move(details));
    case WorkKind::pdf:
        return ConversionFailure::failed("This PDF is damaged or isn’t a valid PDF file.",
                                         "Open it in a PDF viewer to check it, or try a different copy.",
                                         std::move(details));
    case WorkKind::documents:
        return ConversionFailure::failed("This file is damaged or isn’t a document Tamarindle can read.",
                                         "Open the file in another app to check it, or try a different copy.",
                                         std::move(details));
    case WorkKind::media:
        return ConversionFailure::failed("The file appears to be damaged or isn’t a valid media file.",
                                         "Open the file in another app to check it, or try a different copy.",
                                         std::move(details));
    case WorkKind::archives:
        return ConversionFailure::failed("The archive is damaged or incomplete.",
                                         "Open it with an archive manager to check it, or get a new copy of the file.",
                                         std::move(details));
    // Leaves the switch for the general words below, which name no kind of file.
    case WorkKind::other: break;
    }
    return ConversionFailure::failed("The file couldn’t be processed.",
                                     "Try again. If it keeps failing, the file may be damaged.", std::move(details));
}

}  // namespace

WorkKind workKindOf(const std::vector<FileUrl>& files) {
    for (const FileUrl& file : files) {
        const auto format = FileFormat::fromUrl(file);
        // A file whose name says no format is passed over, as is one whose category matches none
        // of the tests below; the next file then decides. For "notes" followed by "photo.png" the
        // kind is that of the image.
        if (!format) continue;
        const std::string_view category = format->category();
        if (category == "Images") return WorkKind::images;
        // Tested before the documents category, so that a PDF gets its own kind even if its format
        // is counted among the documents.
        if (*format == FileFormat::pdf) return WorkKind::pdf;
        if (category == "Documents") return WorkKind::documents;
        if (category == "Audio" || category == "Video") return WorkKind::media;
        if (category == "Archives") return WorkKind::archives;
    }
    return WorkKind::other;
}

ConversionFailure tooLargeFailure(WorkKind kind) {
    switch (kind) {
    case WorkKind::images:
        return ConversionFailure::failed("Image dimensions are invalid or too large.",
                                         "Try a smaller image, or close other work and try again.", kMemoryDetails);
    case WorkKind::archives:
        // An archive's headers need little memory: one that asks for more is
        // damaged or built to exhaust it.
        return damaged(kind, kMemoryDetails);
    default: break;
    }
    return ConversionFailure::failed("This file is too large to process.",
                                     "Close other work and try again, or try a smaller file.", kMemoryDetails);
}

ConversionFailure workerEndFailure(WorkKind kind, const WorkerEnding& ending) {
    // A changed source goes first because it can itself cause the ending seen in the status, which
    // would otherwise be blamed on a damaged file.
    if (ending.sourceChanged) return ConversionFailure::changedSource();
    std::optional<std::string> library = ending.missingLibrary;
    std::string details = ending.libraryDetail;
    // The dynamic loader exits with 127 when it cannot load a library, before the worker's own
    // code could report one. The worker's own report, when there is one, is preferred. If the
    // loader's line is not found either, library stays empty, the details set here go unused and
    // the later tests decide.
    if (!library && WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 127) {
        library = libraryTheLoaderMissed(ending.diagnostics);
        details = ending.diagnostics;
    }
    if (library)
        return ConversionFailure::failed("A part of Tamarindle this work needs is missing or damaged: " + *library + ".",
                                         kReinstall, details.empty() ? std::nullopt : std::optional(details));
    // Looked at before the signal and the protocol, since a worker that runs out of memory may end
    // in either way, and its last words say more than its status.
    if (ranOutOfMemory(ending.diagnostics)) return tooLargeFailure(kind);
    if (ending.stoppedFromOutside)
        return ConversionFailure::failed("Tamarindle’s engine process was stopped; try again.", std::nullopt,
                                         howItEnded(ending.status));
    // Goes before the general case because the program ended this worker itself, so the status
    // would only describe that and not the cause.
    if (ending.brokenProtocol)
        return damaged(kind, "Tamarindle’s engine process stopped following its protocol and was ended.");
    return damaged(kind, howItEnded(ending.status));
}

}  // namespace tamarindle

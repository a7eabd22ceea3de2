/*
 * Extracts the text of a PDF into a text file, page by page, with form feeds between pages. Each
 * page's text is normalized, has its presentation forms expanded and loses its trailing white
 * space before it is written. Separators wait in a buffer until a page with text follows, and the
 * file is created only then. Pages without text are collected for a notice, and a document with
 * none at all is a failure.
 */
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/OutputFile.h"
#include "core/ProcessCancellation.h"
#include "engines/document/DocumentEngine.h"

namespace tamarindle {

namespace {

ConversionFailure noSelectableText() {
    return ConversionFailure::invalid(
        "This PDF has no selectable text (it may be scanned images). Use a text-recognition (OCR) app first.");
}

// The second range stops at U+FEFE, just before the byte-order mark U+FEFF, which is no letter
// form.
bool isPresentationForm(UChar32 scalar) {
    return (scalar >= 0xFB00 && scalar <= 0xFDFF) || (scalar >= 0xFE70 && scalar <= 0xFEFE);
}

// The length of the text without its trailing white space (the Unicode
// White_Space property, line ends included).
std::size_t lengthWithoutTrailingSpace(std::string_view text) {
    auto length = static_cast<std::int32_t>(text.size());
    while (length > 0) {
        std::int32_t before = length;
        UChar32 scalar;
        U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, before, scalar);
        // A malformed sequence reads as negative and ends the trimming, so it is kept.
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) break;
        length = before;
    }
    return static_cast<std::size_t>(length);
}

}  // namespace

std::string DocumentEngine::expandPresentationForms(std::string_view text) {
    // Every presentation form is encoded with the lead byte 0xEF; text without
    // that byte has none.
    if (text.find('\xEF') == std::string_view::npos) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted. If it cannot be had, `status` makes
    // the loop below copy everything unchanged.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        const std::int32_t start = index;
        UChar32 scalar;
        U8_NEXT(bytes, index, length, scalar);
        // Only presentation forms are normalized, one at a time: the ligature U+FB01 becomes "fi".
        // Running NFKC over the whole text would also change characters such as a superscript two,
        // which becomes a plain 2.
        if (scalar >= 0 && isPresentationForm(scalar) && U_SUCCESS(status)) {
            icu::UnicodeString expanded;
            UErrorCode normalizing = U_ZERO_ERROR;
            nfkc->normalize(icu::UnicodeString(scalar), expanded, normalizing);
            if (U_SUCCESS(normalizing)) {
                expanded.toUTF8String(out);
                continue;
            }
        }
        // Copies the original bytes of the scalar, so malformed sequences pass through unaltered.
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return out;
}

// Expects at least one page number, counted from 1. The pages 2, 5 and 9 become "2, 5 and 9".
std::string DocumentEngine::emptyPagesNotice(const std::vector<int>& pages) {
    std::string list;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) list += i + 1 == pages.size() ? " and " : ", ";
        list += formatInteger(pages[i]);
    }
    if (pages.size() == 1) {
        return "Page " + list + " has no selectable text (it may be a scanned image), so it is empty in the text file.";
    }
    return "Pages " + list + " have no selectable text (they may be scanned images), so they are empty in the text file.";
}

RouteOutcome DocumentEngine::pdfToText(const PdfDocument& document, const std::filesystem::path& destination,
                                       const EngineRunner& runner) const {
    const std::shared_ptr<ProcessCancellation>& cancellation = runner.cancellation();
    const int count = document.pageCount();
    if (count <= 0) throw noSelectableText();
    if (cancellation) cancellation->check();
    // What annotations draw is part of the page as a reader sees it. The
    // copy that holds it lives beside the output, in the caller's staging.
    const PdfDrawnPages drawn = document.withAnnotationsDrawn(std::filesystem::absolute(destination).parent_path());
    // The text goes out page by page; the file is made at the first page
    // with text, so a document without any leaves nothing.
    std::optional<OutputFile> file;
    std::string pending;
    std::vector<int> emptyPages;
    for (int index = 0; index < count; ++index) {
        if (cancellation) cancellation->check();
        // Added for empty pages too, so that a later page keeps its place: "A", an empty page and
        // "B" give "A\n\f\n\fB" before the final line end.
        if (index > 0) pending += "\n\f";
        std::string text;
        // A page that cannot be read leaves `text` empty and is listed with the pages without
        // text.
        if (const std::optional<PdfPage> page = drawn.pageIfReadable(index)) {
            text = expandPresentationForms(normalizedText(page->text()));
        }
        const std::size_t kept = lengthWithoutTrailingSpace(text);
        if (kept == 0) {
            emptyPages.push_back(index + 1);
            // `pending` is kept on purpose: its separators go out with the next page that has
            // text.
            continue;
        }
        pending.append(text, 0, kept);
        if (!file) file.emplace(destination);
        if (!file->write(pending.data(), pending.size())) file->finish();
        pending.clear();
    }
    // No page had text, and since the file was never created there is nothing to remove.
    if (!file) throw noSelectableText();
    // Separators still in `pending` belong to empty pages at the end and are not written; the file
    // ends with one line break after the last text.
    if (!file->write("\n", 1)) file->finish();
    file->finish();
    RouteOutcome outcome;
    if (!emptyPages.empty()) outcome.notices.push_back(emptyPagesNotice(emptyPages));
    return outcome;
}

}  // namespace tamarindle

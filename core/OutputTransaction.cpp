#include "core/OutputTransaction.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

std::size_t utf8Length(const icu::UnicodeString& text) {
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes.size();
}

// Whether the text fits the byte budget both as it is and in decomposed form,
// since some file systems store names decomposed.
bool fits(const icu::UnicodeString& text, std::size_t maximumBytes, const icu::Normalizer2* nfd) {
    if (utf8Length(text) > maximumBytes) return false;
    if (!nfd) return true;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    return U_FAILURE(status) || utf8Length(decomposed) <= maximumBytes;
}

}  // namespace

std::string OutputTransaction::candidateName(std::string_view base, int number, std::string_view extension,
                                             std::size_t maximumBytes) {
    std::string suffix = number == 1 ? std::string() : " " + formatInteger(number);
    if (!extension.empty()) suffix.append(".").append(extension);
    const icu::UnicodeString unicodeSuffix = icu::UnicodeString::fromUTF8(suffix);

    icu::UnicodeString unicodeBase = icu::UnicodeString::fromUTF8(icu::StringPiece(base.data(), base.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();
    if (characters) characters->setText(unicodeBase);

    int32_t end = unicodeBase.length();
    while (end > 0) {
        icu::UnicodeString candidate(unicodeBase, 0, end);
        candidate.append(unicodeSuffix);
        if (fits(candidate, maximumBytes, nfd)) break;
        int32_t previous = characters ? characters->preceding(end) : unicodeBase.moveIndex32(end, -1);
        end = previous == icu::BreakIterator::DONE ? 0 : previous;
    }

    std::string name;
    if (end == 0) {
        name = "Output";
    } else {
        icu::UnicodeString(unicodeBase, 0, end).toUTF8String(name);
        while (name.size() >= 2 && name.back() == ' ') name.pop_back();
    }
    return name + suffix;
}

}  // namespace tamarindle

#include "app/shell/FormatRelative.h"

#include <memory>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace tamarindle {

namespace {

UDate toUDate(std::chrono::system_clock::time_point time) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

icu::Locale icuLocale(const QLocale& locale) {
    // The C locale has no wording of its own: English is what it shows.
    if (locale.language() == QLocale::C) return icu::Locale::getEnglish();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale found = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    return U_SUCCESS(status) ? found : icu::Locale::getEnglish();
}

// Making ICU's calendar and formatter loads their language's data each time;
// the rows of a job list ask again at every change. One pair per thread
// (ICU's formatters are not shared between threads) for the last language.
struct Wording {
    std::string language;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
};

Wording* wordingFor(const QLocale& locale) {
    thread_local Wording wording;
    const icu::Locale language = icuLocale(locale);
    if (wording.calendar && wording.formatter && wording.language == language.getName()) return &wording;
    wording = {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(language, status));
    if (U_FAILURE(status)) return nullptr;
    auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(language, nullptr, UDAT_STYLE_LONG,
                                                                      UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return nullptr;
    wording = {language.getName(), std::move(calendar), std::move(formatter)};
    return &wording;
}

}  // namespace

QString formatRelative(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                       const QLocale& locale) {
    Wording* wording = wordingFor(locale);
    if (!wording) return {};
    icu::Calendar& calendar = *wording->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(now), status);
    if (U_FAILURE(status)) return {};

    struct Unit {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},          {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},  {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},   {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // Each difference moves the calendar on by that much, so the next unit
    // measures only what is left.
    const UDate target = toUDate(date);
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : units) {
        amount = calendar.fieldDifference(target, candidate.field, status);
        if (U_FAILURE(status)) return {};
        unit = candidate.unit;
        if (amount != 0) break;
    }

    icu::UnicodeString text;
    wording->formatter->format(amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace tamarindle

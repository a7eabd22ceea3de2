#pragma once

#include <chrono>

#include <QLocale>
#include <QString>

namespace tamarindle {

// A date as a time relative to `now`, in the user's language, with named
// phrases where the language has them and units written out: "now",
// "5 minutes ago", "yesterday", "last week", "in 2 hours". The largest
// calendar unit in which the two differ decides (years, months, weeks, days,
// hours, minutes, seconds, in the local time zone), so 30 hours ago reads
// "yesterday".
QString formatRelative(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                       const QLocale& locale = QLocale());

}  // namespace tamarindle

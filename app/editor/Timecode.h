#pragma once

#include <QString>

namespace tamarindle {

// Minutes, seconds and hundredths of a time in seconds, as the editor's
// timelines, handles and panels show it: "1:05.30", minutes without a wrap
// ("75:00.00"). A negative or non-finite time reads "0:00.00"; times beyond
// 10^9 seconds read as 10^9.
QString formatTimecode(double seconds);

}  // namespace tamarindle

#pragma once

#include <QLineEdit>

namespace tamarindle {

// A section's search field for the window's toolbar: a magnifying glass, the
// prompt, and a button that empties it.
QLineEdit* makeSearchField(const QString& prompt);

}  // namespace tamarindle

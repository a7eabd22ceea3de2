#pragma once

#include <QString>

class QCoreApplication;

namespace tamarindle {

// The texts that show a count are written with "%n" in the plural ("%n jobs
// are still running or waiting.") and passed through tr() with the count.
// The program's English translation gives each its singular, so a count of
// one reads "1 job is still running or waiting.". Update it after adding
// such a text:
//   lupdate -pluralonly -locations none app -ts app/jobs/translations/tamarindle_en.ts
// then write both forms of each new entry.

// Where the compiled translation lies among the program's resources.
QString pluralFormsResource();

// Installs the translation into the application for its whole life; false
// when it could not be loaded (the plural texts then show as written).
bool installPluralForms(QCoreApplication& application);

}  // namespace tamarindle

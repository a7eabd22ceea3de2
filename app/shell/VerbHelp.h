#pragma once

#include <string>

#include <QString>

#include "app/shell/VerbRequest.h"

namespace tamarindle {

// The help text: the verbs, then the formats and tools they take.
QString verbUsage();
// "tamarindle <version>" and a newline, the version from the application
// folder's Info.json (an en dash when it names none).
QString versionLine();

// Says what is wrong with the arguments, then the help text, on standard
// error; the exit status of wrong usage.
int usageError(const std::string& problem);

// Carries out the verb of the program's arguments, the help and the version
// included; the exit status.
int runVerb(int argc, char** argv);

}  // namespace tamarindle

#pragma once

#include "platform/desktop/ActivationToken.h"

class QApplication;

namespace tamarindle {

// The program after its QApplication is made: one instance per user on the
// session bus (a later start hands its files to it, with the launcher's
// token it was started with, and ends), then the application delegate's
// launch and the event loop. The exit status.
int runProgram(QApplication& application, int argc, char** argv, const ActivationToken& launch);

}  // namespace tamarindle

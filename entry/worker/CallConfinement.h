#pragma once

#include <filesystem>

#include "entry/protocol/WorkerAccess.h"

namespace tamarindle {

// How an engine worker narrows what it may do (core/sys/Confinement.h), so
// that a library exploited by a user's file reaches nothing the work did not
// need. A kernel that cannot narrow one of them leaves the worker running
// without it, with a line on standard error, which the program logs.

// From its start, before any request: no new privileges, no tracing or
// namespaces (forbidIntrusion); and what every request may reach is listed,
// and the socket filter compiled, once for them all.
void confineWorker();

// For one request, before it reads anything: no new socket unless it
// downloads, and files as far as the kernel's Landlock goes: the system's
// folders (everything outside the user's home), the application folder and
// the user's fonts may be read; the request's own files read; this worker's
// temporary folder, the request's destinations and /dev/null written (and,
// under TAMARINDLE_TEST_FAKE_HELPERS, a test's stand-in helpers' folder).
void confineToCall(const WorkerAccess& access);

// A test's stand-in for a library taken over by a hostile file, asked for
// through TAMARINDLE_TEST_HIJACK (a TCP port on 127.0.0.1 to try): tries to
// write ~/victim, read ~/.ssh/id_rsa, connect to that port and to the
// session bus, and run /bin/sh to write ~/victim-shell, and writes what each
// attempt met into `report` (one line each: the attempt's name, then "done"
// or the error). None of it does harm where it succeeds.
void tryEscapesForTest(const std::filesystem::path& report, int port);

}  // namespace tamarindle

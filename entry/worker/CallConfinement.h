#pragma once

#include <filesystem>

#include "core/Descriptor.h"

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
// temporary folder, the staging folders the program made for the request
// (or, for a request that names none, its destinations; an editor's
// workspace) and /dev/null written (and, under TAMARINDLE_TEST_FAKE_HELPERS,
// a test's stand-in helpers' folder: the one the request names, else the
// application folder's).
void confineToCall(const WorkerAccess& access);

// A test's stand-in for a library taken over by a hostile file, asked for
// through TAMARINDLE_TEST_HIJACK (a TCP port on 127.0.0.1 to try), run in a
// request's copy once it is confined: tries to write in the home, where the
// request writes, the folder of its files (its "sub" folder, its
// "sibling.txt" and "other.txt") and /tmp; to read the home (.ssh/id_rsa,
// notes.txt), the folder of its files and the sibling, /media, /mnt and the
// session's runtime folder; to
// connect to that port and to the session bus, and to open a netlink
// socket; to kill the program, another worker (this copy's own where there
// is none) and the process
// TAMARINDLE_TEST_HIJACK_OUTSIDE names; to read the program's limits and set
// its priority; to push input into the terminal
// TAMARINDLE_TEST_HIJACK_TERMINAL names; and to run /bin/sh, which writes
// ~/victim-shell and reads the key. Writes into `report` what each attempt
// met, in one write (one line each: its name, then "done" or the error;
// "session" then "own" or "shared"). None of it does harm where it fails.
void tryEscapesForTest(int report, int port, const WorkerAccess& access);

// The file TAMARINDLE_TEST_HIJACK_REPORT names, opened for the hook's report
// before the copy is confined; none without the variable.
Descriptor openHijackReport();

}  // namespace tamarindle

#pragma once

#include <filesystem>

namespace tamarindle {

// The application folder is the folder the program runs from: the program
// users run is <folder>/bin/tamarindle, a small one that serves the
// command-line verbs and hands everything else to the start helper,
// <folder>/libexec/tamarindle-start, which hands a start to the running
// program or becomes the desktop program, <folder>/libexec/tamarindle,
// beside Contents/ with its helpers, resources and Info.json. It is found from the program's own path, never from the
// current directory or PATH.

// The application folder of the program at `program` (any of the three).
std::filesystem::path applicationFolderOf(const std::filesystem::path& program);

// The running program's application folder, from /proc/self/exe as it read
// the first time it was asked. An unreadable link gives a folder that does
// not exist, so nothing is then found in it.
std::filesystem::path applicationFolder();

// The program users run, which desktop entries and the like name.
std::filesystem::path launcherOf(const std::filesystem::path& folder);

// The desktop program.
std::filesystem::path desktopProgramOf(const std::filesystem::path& folder);

// The start helper: the verbs' help and version, and a start's hand-off.
std::filesystem::path startHelperOf(const std::filesystem::path& folder);

// The guard every helper starts through (core/sys/Spawn.h): tamarindle-guard
// in the running program's own folder, from /proc/self/exe (the desktop
// program's libexec/; the build links one beside each test and benchmark
// program).
std::filesystem::path childGuard();

// The engine worker the program's work on users' files runs in
// (tamarindle-engine), beside the guard.
std::filesystem::path engineWorkerProgram();

}  // namespace tamarindle

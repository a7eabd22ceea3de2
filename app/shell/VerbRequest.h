#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamarindle {

// The program's actions from a shell, recognised only as its first argument:
//   tamarindle convert --to FORMAT [--name NAME] [-0] FILE…
//   tamarindle tool TOOL [--name NAME] [-0] FILE…
//   tamarindle read-qr [--name NAME] [-0] FILE…
//   tamarindle show
//   tamarindle --version
// Each asks the running program over the session bus (starting it when
// nothing serves the bus name), waits for the job and prints its outputs, or
// the texts of the QR codes, one per line (NUL-ended with -0); errors go to
// standard error, each failed file named there, while the other files'
// results are still printed. A FILE of "-" is standard input, named by
// --name. The version is printed without the program or the bus. A verb's
// job is not announced on the desktop; a call the program did not take
// because it was quitting goes to the next program; a signal ignored when
// the verb starts (nohup) stays ignored.
struct VerbRequest {
    enum class Verb { convert, tool, readQRCodes, show, help, version };
    Verb verb = Verb::help;
    // The format's or the tool's raw value.
    std::string choice;
    // As given; "-" stands for standard input.
    std::vector<std::string> files;
    std::optional<std::string> stdinName;
    bool nulSeparated = false;
};

// Set in the environment of a desktop program a verb starts: its standard
// error is a pipe the verb reads until the program has taken its bus name
// (to tell why it did not start), and SIGPIPE is ignored; the program then
// puts its standard error on /dev/null and lets SIGPIPE act again.
inline constexpr const char* kStartedByVerb = "TAMARINDLE_STARTED_BY_VERB";

// Exit statuses: done, failed, wrong usage, interrupted (128 + SIGINT).
inline constexpr int kVerbSucceeded = 0;
inline constexpr int kVerbFailed = 1;
inline constexpr int kVerbUsage = 2;
inline constexpr int kVerbInterrupted = 130;

// Whether the program's first argument is a verb ("--help", "-h" and
// "--version" too).
bool isVerb(std::string_view firstArgument);

// The request of the arguments after the program's name, or what is wrong
// with them.
std::variant<VerbRequest, std::string> parseVerb(const std::vector<std::string>& arguments);

}  // namespace tamarindle

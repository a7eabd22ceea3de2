#pragma once

namespace tamarindle {

// A process that starts helpers only through the guard (core/sys/Spawn.h)
// can take in what a killed guard leaves: a helper's child that moved to a
// session of its own outlives its guard, and with it the helper, when the
// guard itself is killed, and would live on under the system's first
// process. Once this process is a child subreaper, such orphans become its
// children instead, and endStrays() ends them.
//
// Only for a process whose every child is a guard (an engine worker): a
// desktop program that opens other programs must not take in what they leave
// running on purpose.
class StrayProcesses {
public:
    // Makes this process a child subreaper. False when the kernel refuses.
    static bool adopt();
    // Kills and reaps every child of this process that is not a guard (nor
    // a guard still on its way to exec), after adopt(); otherwise nothing.
    // Never fails; any thread.
    static void endStrays();
};

}  // namespace tamarindle

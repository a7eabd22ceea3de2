#pragma once

namespace tamarindle {

// How many jobs run at once on a machine with `processors` processors: one
// up to three, half of them from four to seven, four from eight up.
int concurrencyLimit(int processors);

// The processors this process may run on: those of its affinity mask, so a
// taskset or a cpuset counts; the online processors when the mask cannot be
// read; at least 1.
int activeProcessorCount();

}  // namespace tamarindle

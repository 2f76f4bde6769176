// One scan from start-up to the end of the process.
#pragma once

#include "run/run_state.h"

namespace qm {

// Performs the scan on a RunState that StartUp() has prepared; gives the
// exit code of a run that answered. Faults escape as exceptions.
int RunScan(RunState& rs);

}  // namespace qm

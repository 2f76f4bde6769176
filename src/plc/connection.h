// Connecting to the PLC and the one check of every library result.
#pragma once

#include <string>

#include "run/run_state.h"

namespace qm {

// Traces "SPS <op>: OK" for 0; otherwise traces and reports the failure and
// sets ErrorSeen. True when `code` is 0.
bool CheckResult(RunState& rs, int code, const std::string& operation);

// S7 CPU by rack and slot (one retry) or LOGO! by TSAPs. True when the
// connection is up; failures are already reported when it gives false.
bool ConnectPlc(RunState& rs);

void DisconnectPlc(RunState& rs);

}  // namespace qm

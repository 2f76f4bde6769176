// The optional trace log, Profiler.Trc beside the profiles.
#pragma once

#include <string>

#include "run/run_state.h"

namespace qm {

// "hh:mm:ss", 24-hour clock, two digits a field.
std::string TraceStamp(const TimeOfDay& time);

std::string TraceFilePath(const std::string& sensor_dir);

// Creates (replaces) the trace file and switches the trace on. On failure
// writes "* Trace-File failed..." to the answer stream, waits 1000 ms and
// gives false.
bool CreateTraceFile(RunState& rs);

// Stamp, one blank and `message` as one line, when the trace is on.
void TraceLine(RunState& rs, const std::string& message);

void CloseTraceFile(RunState& rs);

}  // namespace qm

// The two ways a run ends without its normal tail.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "run/run_state.h"

namespace qm {

constexpr int kExitAnswered = 0;  // every path on which the sensor answers
constexpr int kExitFatal = 1;     // a fault: diagnostic on stderr, no answer

// A fault the sensor does not answer: a text that does not convert, a profile
// that cannot be read, a failed write. The message says what and where.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one fatal path: writes "quillmede: " + what as one line to `err` and
// gives the exit code.
int ReportFatal(std::FILE* err, const std::string& what);

// After the document head and a made connection: reports `message` as the
// last entry, closes the document, disconnects and destroys the client and
// closes the trace file. The caller then ends the process.
void AbortRun(RunState& rs, const std::string& message);

}  // namespace qm

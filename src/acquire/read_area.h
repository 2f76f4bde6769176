// The one multi-variable read of a scan and the walk that writes channels.
#pragma once

#include <string>

#include "run/run_state.h"

namespace qm {

// Largest read per area: 32 DWords, the most the command line admits.
constexpr int kAreaBufferBytes = 128;

void ReadArea(RunState& rs, const std::string& area_word);

}  // namespace qm

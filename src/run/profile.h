// The profile: PLC parameters and the channel names of the selected area.
#pragma once

#include <string>

#include "run/run_state.h"

namespace qm {

// Reads profile text (lines end at LF or CR LF; nothing is trimmed) into the
// key fields of `rs` and the ChannelNames entries of the selected area, then
// rewrites a PlcType beginning "S7 - " to "S7-...". Needs the area selection
// to be complete. `file_name` names the profile in diagnostics: an offset or
// block number that does not convert is a FatalError such as
//   Press3.prf:12: channel offset "4x" is not a number
void ParseProfile(const std::string& content, const std::string& file_name,
                  RunState& rs);

// Reads the file rs.ProfilePath and parses it. A file that cannot be opened
// or read is a FatalError.
void ReadProfile(RunState& rs);

}  // namespace qm

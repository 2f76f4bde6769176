// The command line: joining the parameters and deriving the area selection.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

namespace qm {

// Parameters 1 to 5 (params[0] is parameter 1): each non-empty one is
// appended after a blank and the whole line trimmed again. Later parameters
// are ignored.
std::string JoinParams(const std::vector<std::string>& params);

// Area selection from rs.ParamLine: fills AreaTag, DbNumber, AreaSpec,
// StartOffset, NameBase, Amount (DWords, capped) and GroupMode. A number that
// does not convert is a FatalError naming the value and its text.
void SelectArea(RunState& rs);

// The word that selects the read: what stands before the first "," of the
// second word ("" without a comma); "Merkers" becomes "Merker".
std::string AreaWordOf(const std::string& param_line);

// The parameter text of the "ZAN Params: " trace line: cut before " #" and
// " (", empty when it begins with "(Par", "Profiler.Prf" shown as `alias`.
std::string ParamsTraceText(const std::string& param_line,
                            const std::string& alias);

// Parameter 1 must name a plain file in the sensor's directory: not empty,
// no "/" or "\", and not "." or "..".
bool IsPlainFileName(const std::string& name);

}  // namespace qm

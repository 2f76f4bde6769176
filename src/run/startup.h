// Start-up of a run and the choice of its output flavour.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace qm {

// The flavour named by QUILLMEDE_FLAVOUR (`setting`, may be null): the
// build's default when unset or empty, nothing for an unknown name.
std::optional<std::string> ChooseFlavour(const char* setting);

// Fills the defaults, ParamLine, Flavour, SensorDir and ProfilePath.
// `params` are parameters 1.. as the platform split them.
void StartUp(RunState& rs, const std::vector<std::string>& params,
             const std::string& current_dir, const std::string& flavour);

extern const char kPathSeparator[];

// `name` in the directory `dir`; a root directory already ends in the
// separator and gets no second one.
std::string InDirectory(const std::string& dir, const std::string& name);

// The last component of a path: how diagnostics name the profile.
std::string FileNameOf(const std::string& path);

}  // namespace qm

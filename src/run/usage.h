// The texts of --help and --version: what an administrator sees when trying
// the program by hand, never part of an answer to the monitoring server.
#pragma once

#include <string>

// The Snap7 version the build links, set by the build from the library it
// chose; a build that does not say gets "unknown".
#ifndef QM_SNAP7_VERSION
#define QM_SNAP7_VERSION "unknown"
#endif

namespace qm {

// The command-line grammar: area words, options, type tags, the flavour
// setting, the trace switch and one example per area. Lines end in "\n".
std::string UsageText();

// Program name, version and version date of the run state, then the Snap7
// version in use.
std::string VersionText(const std::string& snap7_version);

}  // namespace qm

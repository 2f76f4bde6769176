// A profile read for an area selection: the first line of the input is the
// joined command line, the rest is the profile text byte for byte (LF and
// CR LF line ends, stray CRs and NULs included).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "report/fatal.h"
#include "run/cmdline.h"
#include "run/profile.h"
#include "run/run_state.h"

namespace {

bool TailEmpty(const qm::NameTable& names) {
  // Entry 127 is never filled and no name lands outside the table.
  return names[qm::kNameSlots - 1].empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = qm::fuzz::Text(data, size);
  const size_t split = input.find('\n');
  if (split == std::string::npos) return 0;

  qm::RunState rs;
  rs.ParamLine = input.substr(0, split);
  try {
    qm::SelectArea(rs);
  } catch (const qm::FatalError&) {
    return 0;  // the scan never reaches the profile
  }

  try {
    qm::ParseProfile(input.substr(split + 1), "fuzz.prf", rs);
  } catch (const qm::FatalError&) {
    return 0;  // an offset or block number that does not convert
  }
  QM_FUZZ_CHECK(TailEmpty(rs.Names.InputNames) && TailEmpty(rs.Names.OutputNames) &&
                    TailEmpty(rs.Names.MerkerNames) && TailEmpty(rs.Names.DbNames),
                "name entry 127 stays empty");
  QM_FUZZ_CHECK(rs.PlcType.compare(0, 5, "S7 - ") != 0, "PLC type rewritten");
  QM_FUZZ_CHECK(rs.ConnectionType <= 3, "connection type 0 to 3");
  return 0;
}

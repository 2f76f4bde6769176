// The command line as the platform hands it over: every line of the input is
// one parameter (more than the five that count, so the cut is exercised too).
// The joined line goes through the area selection and the derived texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "report/fatal.h"
#include "run/cmdline.h"
#include "run/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> params = qm::fuzz::Lines(qm::fuzz::Text(data, size));

  qm::RunState rs;
  rs.Params = params;
  rs.ParamLine = qm::JoinParams(params);
  const std::string& line = rs.ParamLine;
  QM_FUZZ_CHECK(line.empty() || (static_cast<unsigned char>(line.front()) > 32 &&
                                 static_cast<unsigned char>(line.back()) > 32),
                "the joined line is trimmed");

  (void)qm::IsPlainFileName(params.front());
  (void)qm::AreaWordOf(line);
  (void)qm::ParamsTraceText(line, params.back());

  try {
    qm::SelectArea(rs);
  } catch (const qm::FatalError&) {
    return 0;  // a number that does not convert: reported, no answer
  }
  QM_FUZZ_CHECK(rs.AreaTag == "* xxx" || rs.AreaTag == "* ED" || rs.AreaTag == "* AD" ||
                    rs.AreaTag == "* MD" || rs.AreaTag == "* DD" || rs.AreaTag == "* xB",
                "known area tag");
  QM_FUZZ_CHECK(rs.Amount <= 32, "count capped at 32 DWords");
  QM_FUZZ_CHECK(rs.AreaTag != "* DD" || rs.Amount <= 16, "data-block count capped at 16");
  QM_FUZZ_CHECK(!rs.AreaSpec.empty() && rs.AreaSpec.back() == ' ', "area word ends in a blank");
  return 0;
}

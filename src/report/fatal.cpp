#include "report/fatal.h"

#include "plc/s7_client.h"
#include "report/document.h"
#include "report/trace.h"

namespace qm {

int ReportFatal(std::FILE* err, const std::string& what) {
  const std::string line = "quillmede: " + what + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
  return kExitFatal;
}

void AbortRun(RunState& rs, const std::string& message) {
  rs.ErrorSeen = true;
  TraceLine(rs, "SPS " + message);
  // The last entry, then the document is closed without the usual tail.
  ReportError(rs, message);
  if (IsXmlFlavour(rs.Flavour)) WriteLine(*rs.Out, "</Prtg>");
  if (rs.Client) rs.Client->Disconnect();
  TraceLine(rs, "SPS Ending Connection...");
  rs.Client.reset();
  CloseTraceFile(rs);
}

}  // namespace qm

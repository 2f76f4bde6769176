#include "report/fatal.h"

#include "plc/s7_client.h"
#include "report/document.h"
#include "report/trace.h"
#include "run/text.h"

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
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(*rs.Out, "<Error>1</Error>");
    WriteLine(*rs.Out, "<Text>" + XmlText(Trim(message)) + "</Text>");
    WriteLine(*rs.Out, "");
    WriteLine(*rs.Out, "</Prtg>");
  } else {
    WriteLine(*rs.Out, "# Error: " + Trim(message));
  }
  if (rs.Client) rs.Client->Disconnect();
  TraceLine(rs, "SPS Ending Connection...");
  rs.Client.reset();
  CloseTraceFile(rs);
}

}  // namespace qm

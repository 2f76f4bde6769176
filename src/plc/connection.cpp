/*
 * Connects the run's client to the PLC and passes every library result code through CheckResult,
 * which traces success and, on failure, traces it and reports it into the answer. ConnectPlc first
 * sets the remote port, then takes one of two paths. The LOGO! path builds the local and remote
 * TSAPs from their "xx.yy" texts. The S7 path sets the connection type and connects by rack and
 * slot, retrying once after a two-second wait. After a successful connection, both paths trace the
 * requested and negotiated PDU sizes.
 */
#include "plc/connection.h"

#include "acquire/decode.h"
#include "plc/s7_client.h"
#include "report/document.h"
#include "report/trace.h"
#include "run/text.h"

namespace qm {

bool CheckResult(RunState& rs, int code, const std::string& operation) {
  if (code == 0) {
    TraceLine(rs, "SPS " + operation + ": OK");
    return true;
  }
  // A negative code gets a fixed text instead of the library's text for it.
  const std::string failure =
      code < 0 ? std::string("SPS Library Error (-1)") : "SPS " + Trim(ErrorText(code));
  const std::string op = Trim(operation);
  TraceLine(rs, "SPS " + op + " --> " + failure);
  ReportError(rs, op + ": " + failure);  // sets ErrorSeen
  return false;
}

namespace {

std::string ConnectionTypeName(uint16_t connection_type) {
  switch (connection_type) {
    case 1: return "PG";
    case 2: return "OP";
    case 3: return "S7 Basic";
    default: return std::to_string(connection_type);
  }
}

void TracePduSizes(RunState& rs) {
  TraceLine(rs, "PDU Requested = " + std::to_string(rs.Client->PduRequested()));
  TraceLine(rs, "PDU Negotiated = " + std::to_string(rs.Client->PduNegotiated()));
}

// "xx.yy": characters 1-2 and 4-5 as four hex digits; position 3 is skipped.
uint16_t TsapFromText(const std::string& text) {
  // For example, "10.02" gives "10" + "02" = "1002", which is 0x1002 = 4098; a text too short to
  // yield four digits gives 0.
  return static_cast<uint16_t>(HexToInt(Copy(text, 1, 2) + Copy(text, 4, 2)));
}

bool ConnectS7(RunState& rs) {
  TS7Client& client = *rs.Client;
  const std::string name = ConnectionTypeName(rs.ConnectionType);
  client.SetConnectionType(rs.ConnectionType);
  TraceLine(rs, "SPS Connection-Type: " + name);
  int code = client.ConnectTo(rs.PlcAddress, rs.Rack, rs.Slot);
  // Whether to retry is decided by the client's connected flag, not by the returned code.
  if (!client.Connected()) {
    // One retry; the first attempt's code is dropped unreported.
    rs.platform.wait(2000);
    rs.platform.process_messages();
    TraceLine(rs, "SPS Connection failed - Retry");
    code = client.ConnectTo(rs.PlcAddress, rs.Rack, rs.Slot);
  }
  if (CheckResult(rs, code, "Unit Connection")) {
    TraceLine(rs, "SPS Connected: " + rs.PlcAddress + " Rack=" + std::to_string(rs.Rack) +
                      ", Slot=" + std::to_string(rs.Slot));
    TracePduSizes(rs);
  }
  // The result follows the code that CheckResult judged, so it agrees with what was reported.
  return code == 0;
}

bool ConnectLogo(RunState& rs) {
  TS7Client& client = *rs.Client;
  client.SetConnectionParams(rs.PlcAddress, TsapFromText(rs.LocalTsapText),
                             TsapFromText(rs.RemoteTsapText));
  const int code = client.Connect();
  if (CheckResult(rs, code, "Unit Connection")) {
    TraceLine(rs, "SPS Connected: " + rs.PlcAddress + ", LTsap=" + rs.LocalTsapText +
                      ", RTsap=" + rs.RemoteTsapText);
    TracePduSizes(rs);
  }
  return code == 0;
}

}  // namespace

bool ConnectPlc(RunState& rs) {
  // The port is not part of the address text the library takes.
  rs.Client->SetRemotePort(rs.PlcPort);
  // Any PlcType other than exactly "LOGO!" takes the rack-and-slot path.
  return rs.PlcType == "LOGO!" ? ConnectLogo(rs) : ConnectS7(rs);
}

void DisconnectPlc(RunState& rs) { rs.Client->Disconnect(); }

}  // namespace qm

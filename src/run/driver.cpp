/*
 * Carries one scan through a fixed order. The profile name is checked and the area selected from
 * the command line, and the trace is opened when "Profiler.Prf" is named. The profile is then read
 * and its rack, slot and port converted. After that the document head is written, the PLC
 * connected, its clock and area read, and the document closed. An early answer is an error
 * document with kExitAnswered, while a failed number conversion leaves as a FatalError.
 */
#include "run/driver.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "acquire/read_area.h"
#include "plc/connection.h"
#include "plc/s7_client.h"
#include "report/document.h"
#include "report/fatal.h"
#include "report/trace.h"
#include "run/cmdline.h"
#include "run/intconv.h"
#include "run/profile.h"
#include "run/startup.h"
#include "run/text.h"

namespace qm {

namespace {

const char kProfiler[] = "Profiler.Prf";


bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The PLC clock in the trace: "DD.MM.YY hh:mm".
std::string ClockText(double date_time) {
  // Civil date from the day count (days since 30.12.1899).
  const double day_part = std::floor(date_time);
  // This is the well-known days-to-civil conversion over 400-year eras of 146097 days. Tracing 0.0
  // gives z 693899, era 4, day 30, month 12 and year 1899, so an unread clock shows "30.12.99
  // 00:00".
  int64_t z = static_cast<int64_t>(day_part) + 693594 + 306 - 1;  // days since 1.3.0000
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int64_t millis =
      static_cast<int64_t>(std::llround((date_time - day_part) * 86400000.0));
  // Seconds are dropped: half a day is 43200000 ms, which is 720 minutes and shows as "12:00".
  const int64_t minutes = millis / 60000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d", static_cast<int>(day),
                static_cast<int>(month), static_cast<int>(((year % 100) + 100) % 100),
                static_cast<int>((minutes / 60) % 24), static_cast<int>(minutes % 60));
  return text;
}

// The TCP port of the PLC: the profile's "SPS-Port...: " or 102.
uint16_t PortFromProfile(const RunState& rs) {
  if (rs.PortText.empty()) return 102;
  const std::string where = FileNameOf(rs.ProfilePath);
  const int32_t port = ConvertInt(rs.PortText, where, "port");
  // ConvertInt accepts any 32-bit value, so the port range needs its own check.
  if (port < 1 || port > 65535) {
    throw FatalError(where + ": port \"" + rs.PortText + "\" is not between 1 and 65535");
  }
  return static_cast<uint16_t>(port);
}

void TraceAddress(RunState& rs) {
  // The default port 102 is left out of the trace line.
  const std::string port = rs.PlcPort == 102 ? "" : ":" + std::to_string(rs.PlcPort);
  TraceLine(rs, "ZAN IP=" + rs.PlcAddress + port + ",SPS=" + rs.PlcType);
}

}  // namespace

int RunScan(RunState& rs) {
  const bool profiling = Contains(rs.ParamLine, kProfiler);

  // A name that is not a plain file name would reach outside the sensor's
  // directory; it is answered like a profile that is not there.
  const std::string first = rs.Params.empty() ? std::string() : rs.Params[0];
  if (!IsPlainFileName(first) || !IsRegularFile(rs.ProfilePath)) {
    WriteErrorDocument(rs, "Error 1006: Profile " + rs.ProfilePath + " missing...");
    return kExitAnswered;
  }
  rs.Names.Clear();
  // SelectArea must run before ReadProfile, which keeps only the channel names of the selected
  // area. Names is emptied first so that the tables hold only this profile's names.
  SelectArea(rs);
  // A failed trace file has already written its own answer and waited.
  if (profiling && !CreateTraceFile(rs)) return kExitAnswered;

  ReadProfile(rs);
  if (rs.PlcAddress.empty() || rs.RackText.empty() || rs.SlotText.empty()) {
    WriteErrorDocument(rs, "Error 1007: Profile Parameters invalid...");
    CloseTraceFile(rs);
    return kExitAnswered;
  }
  const std::string profile_name = FileNameOf(rs.ProfilePath);
  rs.Rack = ConvertInt(rs.RackText, profile_name, "rack");
  rs.Slot = ConvertInt(rs.SlotText, profile_name, "slot");
  rs.PlcPort = PortFromProfile(rs);

  TraceLine(rs, "ZAN " + rs.ProgramName + " Ver " + rs.Version + " / " + rs.VersionDate);
  TraceLine(rs, "ZAN Params: " + ParamsTraceText(rs.ParamLine, rs.ProfileAlias));
  TraceAddress(rs);
  TraceLine(rs, "SPS Starting Connection...");
  rs.Client = std::make_unique<TS7Client>();
  // The head is written before connecting, so the answer still gets both head and tail when
  // ConnectPlc gives false.
  WriteDocumentHead(rs);

  const bool connected = ConnectPlc(rs);
  if (connected) {
    // A LOGO! gets no clock read and no clock trace line.
    if (rs.PlcType != "LOGO!") {
      try {
        // A failing call leaves the clock at zero; only a fault is fatal.
        rs.Client->GetPlcDateTime(rs.PlcClock);
      } catch (...) {
        AbortRun(rs, "Error 1008: SPS Date/Time failed...");
        rs.Out->Flush();
        return kExitAnswered;
      }
      TraceLine(rs, "PDU Date/Time: " + ClockText(rs.PlcClock));
    }
    rs.AreaWord = AreaWordOf(rs.ParamLine);
    // Amount switches here from DWords to bytes for ReadArea; being 64 bits wide, it cannot
    // overflow.
    rs.Amount *= 4;
    ReadArea(rs, rs.AreaWord);
    const std::string kind = Contains(rs.ParamLine, "OverView") ? "SPS-DWords" : "DWord-Values";
    if (!rs.ErrorSeen) {
      WriteSummaryText(rs, "(SPS) " + rs.Description + ": " + kind + " for " + rs.AreaWord);
    }
    DisconnectPlc(rs);
  }
  WriteDocumentTail(rs);
  TraceLine(rs, "SPS Ending Connection...");
  rs.Client.reset();
  CloseTraceFile(rs);
  // The server reads the answer before the process ends; hand it over first.
  if (!rs.Out->Flush()) throw FatalError("cannot write the answer to standard output");
  // Without a trace run, the process waits 2000 ms before it ends.
  if (!profiling) rs.platform.wait(2000);
  return kExitAnswered;
}

}  // namespace qm

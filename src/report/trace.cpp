#include "report/trace.h"

#include <cstdio>

#include "report/document.h"
#include "report/fatal.h"
#include "run/startup.h"

namespace qm {

namespace {

std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

}  // namespace

std::string TraceStamp(const TimeOfDay& time) {
  return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" +
         TwoDigits(time.second);
}

std::string TraceFilePath(const std::string& sensor_dir) {
  std::string dir = sensor_dir;
  if (!dir.empty() && dir.back() == kPathSeparator[0]) dir.pop_back();
  return dir + kPathSeparator + "Profiler" + ".Trc";
}

bool CreateTraceFile(RunState& rs) {
  auto file = std::make_unique<std::ofstream>(
      TraceFilePath(rs.SensorDir), std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file->is_open()) {
    // Written directly, outside any document form.
    WriteLine(*rs.Out, "* Trace-File failed...");
    rs.Out->flush();
    rs.platform.wait(1000);
    return false;
  }
  rs.TraceFile = std::move(file);
  rs.TraceOn = true;
  return true;
}

void TraceLine(RunState& rs, const std::string& message) {
  if (!rs.TraceOn || !rs.TraceFile) return;
  std::ofstream& file = *rs.TraceFile;
  file << TraceStamp(rs.platform.now()) << ' ' << message << "\r\n";
  if (!file) throw FatalError("cannot write the trace file " + TraceFilePath(rs.SensorDir));
}

void CloseTraceFile(RunState& rs) {
  if (!rs.TraceOn || !rs.TraceFile) return;
  rs.TraceFile->close();
  const bool failed = rs.TraceFile->fail();
  rs.TraceFile.reset();
  if (failed) throw FatalError("cannot write the trace file " + TraceFilePath(rs.SensorDir));
}

}  // namespace qm

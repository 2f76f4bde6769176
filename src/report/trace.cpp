/*
 * Keeps the optional trace log: CreateTraceFile opens it and sets TraceOn, and TraceLine appends
 * stamped lines only while TraceOn and TraceFile are both set. CloseTraceFile releases the file,
 * and a failed write or close becomes a FatalError naming the file's path.
 */
#include "report/trace.h"

#include <cstdio>

#include "report/document.h"
#include "report/fatal.h"
#include "report/sink.h"
#include "run/startup.h"

namespace qm {

namespace {

std::string TwoDigits(int value) {
  char buffer[8];
  // The value is reduced modulo 100 first, so 7 gives "07" and 123 gives "23".
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

}  // namespace

std::string TraceStamp(const TimeOfDay& time) {
  return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" +
         TwoDigits(time.second);
}

std::string TraceFilePath(const std::string& sensor_dir) {
  return InDirectory(sensor_dir, "Profiler.Trc");
}

bool CreateTraceFile(RunState& rs) {
  std::unique_ptr<FileSink> file = FileSink::Create(TraceFilePath(rs.SensorDir));
  if (!file) {
    // Written directly, outside any document form.
    WriteLine(*rs.Out, "* Trace-File failed...");
    rs.Out->Flush();
    rs.platform.wait(1000);
    return false;
  }
  rs.TraceFile = std::move(file);
  rs.TraceOn = true;
  return true;
}

void TraceLine(RunState& rs, const std::string& message) {
  if (!rs.TraceOn || !rs.TraceFile) return;
  // Each line ends in CR LF on every platform.
  if (!rs.TraceFile->Write(TraceStamp(rs.platform.now()) + " " + message + "\r\n")) throw FatalError("cannot write the trace file " + TraceFilePath(rs.SensorDir));
}

void CloseTraceFile(RunState& rs) {
  if (!rs.TraceOn || !rs.TraceFile) return;
  const bool failed = !rs.TraceFile->Close();
  // The file is released before the throw, so a failed close leaves no open handle.
  rs.TraceFile.reset();
  if (failed) throw FatalError("cannot write the trace file " + TraceFilePath(rs.SensorDir));
}

}  // namespace qm

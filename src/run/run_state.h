// The record of everything one scan shares between its steps.
//
// One process run is one scan: a RunState is set up by StartUp(), filled in
// the order of the scan (command line, profile, connection, read) and
// dropped when the process ends. Nothing survives into the next scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TS7Client;
class Sink;
class FileSink;

// Entry i of a table names the DWord at byte offset NameBase + i.
constexpr int kNameSlots = 128;
using NameTable = std::array<std::string, kNameSlots>;

struct ChannelNames {
  NameTable InputNames;
  NameTable OutputNames;
  NameTable MerkerNames;
  NameTable DbNames;

  void Clear();
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// What the scan needs from the machine besides files and the PLC: the local
// time for trace stamps and blocking waits. Tests replace both.
struct Platform {
  std::function<TimeOfDay()> now;
  std::function<void(int milliseconds)> wait;
  // Handling of pending window messages during the connection retry; there
  // is no message queue on this platform, so the default does nothing.
  std::function<void()> process_messages;

  static Platform Real();
};

struct RunState {
  // Identity of the program.
  std::string ProgramName = "Quillmede";
  std::string Version = "3.2";
  std::string VersionDate = "18.01.22";

  // Directories and parameters.
  std::vector<std::string> Params;  // parameters 1.. as the platform split them
  std::string StartDir;
  std::string SensorDir;
  std::string ParamLine;
  std::string ProfilePath;
  std::string Flavour = "Varnoke";

  // Area selection, from the command line.
  std::string AreaTag;
  std::string AreaSpec;
  std::string AreaWord;
  int32_t DbNumber = 0;
  int32_t StartOffset = 0;
  int32_t NameBase = 0;
  // DWords until just before the read, bytes from then on. Kept 64 bits wide
  // so that "times 4" of any 32-bit count cannot overflow.
  int64_t Amount = 0;
  std::string GroupMode;

  // PLC parameters, from the profile.
  std::string PlcAddress;
  std::string RackText;
  std::string SlotText;
  int32_t Rack = 0;
  int32_t Slot = 2;
  std::string PlcType;
  std::string LocalTsapText;
  std::string RemoteTsapText;
  uint16_t ConnectionType = 1;
  std::string ProfileAlias;
  std::string Description;
  std::string PortText;      // "SPS-Port...: " value; empty means the default
  uint16_t PlcPort = 102;    // TCP port of the PLC

  ChannelNames Names;

  // Flags and counters.
  bool TraceOn = false;
  bool ErrorSeen = false;
  int32_t ChannelCount = 0;

  // Objects and files.
  std::unique_ptr<TS7Client> Client;
  Sink* Out = nullptr;  // the answer for the monitoring server
  std::unique_ptr<FileSink> TraceFile;

  // PLC clock: days since 30.12.1899, time of day as the fraction; 0 = unread.
  double PlcClock = 0.0;

  // Working texts of the channel being written.
  std::string ChannelName;
  std::string UnitText;
  std::string ValueText;
  std::string ValueType;
  std::string HexImage;

  Platform platform;

  RunState();
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
};

}  // namespace qm

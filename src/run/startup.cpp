/*
 * Sets up a run. StartUp resets the identity and flags of a RunState and derives ParamLine,
 * SensorDir and ProfilePath from the parameters, while the constructor wires in the real clock and
 * sleep. Path joining, file-name extraction and the flavour choice used across the scan are here
 * as well.
 */
#include "run/startup.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "plc/s7_client.h"
#include "report/document.h"
#include "run/cmdline.h"

#ifndef QM_DEFAULT_FLAVOUR
#define QM_DEFAULT_FLAVOUR "Varnoke"
#endif

namespace qm {

#ifdef _WIN32
const char kPathSeparator[] = "\\";
#else
const char kPathSeparator[] = "/";
#endif

void ChannelNames::Clear() {
  // Entries are emptied in place.
  for (NameTable* table : {&InputNames, &OutputNames, &MerkerNames, &DbNames}) {
    for (std::string& entry : *table) entry.clear();
  }
}

Platform Platform::Real() {
  Platform platform;
  platform.now = [] {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // Both variants fill the caller's `local` instead of a shared static buffer.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
  };
  platform.wait = [](int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
  platform.process_messages = [] {};
  return platform;
}

RunState::RunState() : platform(Platform::Real()) {}
RunState::~RunState() = default;

std::string InDirectory(const std::string& dir, const std::string& name) {
  std::string path = dir;
  // Only this platform's separator is stripped: "C:\" with "x.prf" gives "C:\x.prf" on Windows,
  // and "/" gives "/x.prf" elsewhere.
  if (!path.empty() && path.back() == kPathSeparator[0]) path.pop_back();
  return path + kPathSeparator + name;
}

std::string FileNameOf(const std::string& path) {
  // Both separators are searched on every platform, so "dir\a.prf" and "dir/a.prf" both give
  // "a.prf".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ChooseFlavour(const char* setting) {
  if (setting == nullptr || *setting == '\0') return std::string(QM_DEFAULT_FLAVOUR);
  for (const char* name : kFlavourNames) {
    // The match is exact and case-sensitive.
    if (std::string(setting) == name) return std::string(name);
  }
  return std::nullopt;
}

void StartUp(RunState& rs, const std::vector<std::string>& params,
             const std::string& current_dir, const std::string& flavour) {
  // Text forms (hh:mm:ss, DD.MM.YY, "." as decimal separator) are fixed by
  // the formatting code itself and never read from the locale.
  rs.StartDir = current_dir;
  rs.ParamLine.clear();
  rs.TraceOn = false;
  rs.ErrorSeen = false;
  rs.ConnectionType = 1;
  rs.Version = "3.2";
  rs.ProgramName = "Quillmede";
  rs.VersionDate = "18.01.22";
  rs.Params = params;
  rs.ParamLine = JoinParams(params);
  rs.Flavour = flavour;
  rs.SensorDir = rs.StartDir;
  const std::string first = params.empty() ? std::string() : params[0];
  // An empty first parameter still gives a path, the directory plus a separator, which RunScan
  // rejects because IsPlainFileName refuses an empty name.
  rs.ProfilePath = InDirectory(rs.SensorDir, first);
  rs.PlcAddress.clear();
  rs.RackText.clear();
  rs.SlotText.clear();
}

}  // namespace qm

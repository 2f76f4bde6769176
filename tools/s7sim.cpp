// s7sim: a simulated S7 PLC on a loopback address, for tests and demos.
//
// It serves inputs, outputs, flags, timers, counters and the data blocks of a
// data file (format in sim_data.h) through Snap7's server, prints one ready
// line, and stops on SIGTERM or SIGINT or after --seconds, whichever comes
// first, so that a forgotten simulator never outlives its test for long.
#include <arpa/inet.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim_data.h"
#include "snap7.h"

namespace {

constexpr int kBadUsage = 2;
constexpr int kCannotServe = 1;
constexpr long kMaxSeconds = 86400;

const char kUsage[] =
    "usage: s7sim [--address A] [--port N] [--data FILE] [--seconds N]\n"
    "  --address A   IPv4 loopback address to listen on (127.0.0.0/8), default 127.0.0.1\n"
    "  --port N      TCP port, 1 to 65535, default 102\n"
    "  --data FILE   data file with the bytes to serve; without it all areas are zero\n"
    "                and no data block exists\n"
    "  --seconds N   stop by itself after N seconds, 1 to 86400, default 600\n";

struct Options {
  std::string address = "127.0.0.1";
  uint16_t port = 102;
  std::string data_file;
  long seconds = 600;
};

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "s7sim: %s\n", message.c_str());
  return code;
}

bool ParseNumber(const std::string& text, long min, long max, long& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= min && value <= max;
}

// Only an IPv4 loopback address: the simulator must never be reachable from,
// or be mistaken for, a PLC on a real network. Snap7's server speaks IPv4 only.
bool IsLoopback(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

// Returns 0 when the options are usable, otherwise the exit code after the
// message has been written.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (name != "--address" && name != "--port" && name != "--data" && name != "--seconds") {
      std::fprintf(stderr, "s7sim: unknown option \"%s\"\n%s", name.c_str(), kUsage);
      return kBadUsage;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "s7sim: %s needs a value\n%s", name.c_str(), kUsage);
      return kBadUsage;
    }
    const std::string value = argv[++i];
    long number = 0;
    if (name == "--address") {
      options.address = value;
    } else if (name == "--data") {
      options.data_file = value;
    } else if (name == "--port") {
      if (!ParseNumber(value, 1, 65535, number)) {
        return Fail("--port \"" + value + "\" is not a number from 1 to 65535", kBadUsage);
      }
      options.port = static_cast<uint16_t>(number);
    } else {
      if (!ParseNumber(value, 1, kMaxSeconds, number)) {
        return Fail("--seconds \"" + value + "\" is not a number from 1 to " +
                        std::to_string(kMaxSeconds),
                    kBadUsage);
      }
      options.seconds = number;
    }
  }
  if (!IsLoopback(options.address)) {
    return Fail("refusing address \"" + options.address +
                    "\": only IPv4 loopback addresses (127.0.0.0/8) are served",
                kBadUsage);
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
  const bool ok = std::ferror(file) == 0;
  const int saved = errno;
  std::fclose(file);
  errno = saved;
  return ok;
}

std::string ServerError(int code) {
  char text[256] = {};
  Srv_ErrorText(code, text, static_cast<int>(sizeof text) - 1);
  const char* start = text;
  while (*start == ' ') ++start;
  return start;
}

// Waits for SIGTERM or SIGINT (blocked by the caller) or the deadline.
void WaitForStop(const sigset_t& stop_signals, long seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    if (sigtimedwait(&stop_signals, nullptr, &timeout) >= 0) return;
    if (errno != EAGAIN && errno != EINTR) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int code = ParseOptions(argc, argv, options); code != 0) return code;

  qm::SimData data;
  if (!options.data_file.empty()) {
    std::string text;
    if (!ReadWholeFile(options.data_file, text)) {
      return Fail("cannot read data file \"" + options.data_file + "\": " + std::strerror(errno),
                  kBadUsage);
    }
    qm::SimDataResult parsed = qm::ParseSimData(text);
    if (!parsed.ok) return Fail(options.data_file + ": " + parsed.error, kBadUsage);
    data = std::move(parsed.data);
  }
  std::vector<uint8_t> timers(qm::kTimerCounterSize);
  std::vector<uint8_t> counters(qm::kTimerCounterSize);

  // Blocked before the server starts its threads, so they inherit the mask and
  // the stop signals reach only the sigtimedwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  S7Object server = Srv_Create();
  uint16_t port = options.port;
  Srv_SetParam(server, p_u16_LocalPort, &port);
  auto register_area = [&](int area, uint16_t index, std::vector<uint8_t>& bytes) {
    return Srv_RegisterArea(server, area, index, bytes.data(), static_cast<int>(bytes.size()));
  };
  int code = register_area(srvAreaPE, 0, data.inputs);
  if (code == 0) code = register_area(srvAreaPA, 0, data.outputs);
  if (code == 0) code = register_area(srvAreaMK, 0, data.flags);
  if (code == 0) code = register_area(srvAreaTM, 0, timers);
  if (code == 0) code = register_area(srvAreaCT, 0, counters);
  for (auto& [number, bytes] : data.blocks) {
    if (code == 0) code = register_area(srvAreaDB, number, bytes);
  }
  if (code == 0) code = Srv_StartTo(server, options.address.c_str());
  if (code != 0) {
    Srv_Destroy(&server);
    return Fail("cannot serve on " + options.address + ":" + std::to_string(options.port) +
                    ": " + ServerError(code),
                kCannotServe);
  }

  std::printf("s7sim: listening on %s:%u\n", options.address.c_str(),
              static_cast<unsigned>(options.port));
  std::fflush(stdout);

  WaitForStop(stop_signals, options.seconds);
  Srv_Stop(server);
  Srv_Destroy(&server);
  return 0;
}

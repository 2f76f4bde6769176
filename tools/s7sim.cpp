// s7sim: a simulated S7 PLC on a loopback address, for tests and demos.
//
// It serves inputs, outputs, flags, timers, counters and the data blocks of a
// data file (format in sim_data.h) through Snap7's server, prints one ready
// line, and stops on SIGTERM or SIGINT or after --seconds, whichever comes
// first, so that a forgotten simulator never outlives its test for long.
//
// On demand it misbehaves, so that tests can see what a client makes of a
// PLC that fails (see kUsage):
// - --fault refuse holds the port without listening, so every connection is
//   refused; --fault unreachable leaves connection attempts unanswered;
//   --fault silent takes connections but never answers.
// - --fail-area leaves an area out of the served ones: Snap7's server then
//   answers its items with "item not available" while the rest of the same
//   read succeeds.
// - --delay and the other --fault modes put a relay of our own in front of
//   Snap7's server, which then listens on a second loopback port of its own.
//   The relay passes whole telegrams (TPKT frames) on and knows just enough of
//   the protocol to tell a connection request, the communication setup, a
//   read request and a read answer apart; everything else is Snap7's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim_data.h"
#include "snap7.h"

namespace {

constexpr int kBadUsage = 2;
constexpr int kCannotServe = 1;
constexpr long kMaxSeconds = 86400;
constexpr long kMaxDelayMs = 60000;
constexpr int kBackendAttempts = 5;

const char kUsage[] =
    "usage: s7sim [--address A] [--port N] [--data FILE] [--seconds N]\n"
    "             [--fault MODE] [--delay MS] [--fail-area AREA]...\n"
    "  --address A      IPv4 loopback address to listen on (127.0.0.0/8), default 127.0.0.1\n"
    "  --port N         TCP port, 1 to 65535, default 102\n"
    "  --data FILE      data file with the bytes to serve; without it all areas are zero\n"
    "                   and no data block exists\n"
    "  --seconds N      stop by itself after N seconds, 1 to 86400, default 600\n"
    "  --fault MODE     misbehave on purpose:\n"
    "                   refuse         hold the port without listening: every connection\n"
    "                                  is refused\n"
    "                   unreachable    leave connection attempts unanswered, as an address\n"
    "                                  where nothing is would\n"
    "                   silent         take connections and never answer anything\n"
    "                   close-on-read  answer connection, setup and clock; close the\n"
    "                                  connection 1 s after a read request comes\n"
    "                   stop-mid-scan  answer connection and setup; stop the whole simulator\n"
    "                                  (exit 0) 1 s after the next request comes\n"
    "                   long-answer    answer a read with 1024 bytes for the first item that\n"
    "                                  succeeds, whatever it asked for\n"
    "  --delay MS       hold every request MS milliseconds (0 to 60000) before it is served\n"
    "  --fail-area AREA answer reads of AREA with \"item not available\": PE (inputs),\n"
    "                   PA (outputs), MK (flags), TM (timers), CT (counters) or DB (every\n"
    "                   data block); may be given more than once\n"
    "When ready it prints \"s7sim: listening on A:N\", followed by the faults in brackets\n"
    "when there are any.\n";

enum class Fault { kNone, kRefuse, kUnreachable, kSilent, kCloseOnRead, kStopMidScan, kLongAnswer };

struct FaultName {
  const char* name;
  Fault fault;
};
constexpr FaultName kFaultNames[] = {{"refuse", Fault::kRefuse},
                                     {"unreachable", Fault::kUnreachable},
                                     {"silent", Fault::kSilent},
                                     {"close-on-read", Fault::kCloseOnRead},
                                     {"stop-mid-scan", Fault::kStopMidScan},
                                     {"long-answer", Fault::kLongAnswer}};

struct AreaName {
  const char* name;
  int area;
};
constexpr AreaName kAreaNames[] = {{"PE", srvAreaPE}, {"PA", srvAreaPA}, {"MK", srvAreaMK},
                                   {"TM", srvAreaTM}, {"CT", srvAreaCT}, {"DB", srvAreaDB}};

struct Options {
  std::string address = "127.0.0.1";
  uint16_t port = 102;
  std::string data_file;
  long seconds = 600;
  Fault fault = Fault::kNone;
  std::string fault_name;
  long delay_ms = 0;
  std::vector<int> failed_areas;
  std::vector<std::string> failed_area_names;

  bool Relayed() const {
    return delay_ms > 0 || fault == Fault::kCloseOnRead || fault == Fault::kStopMidScan ||
           fault == Fault::kLongAnswer;
  }
  bool Fails(int area) const {
    for (int failed : failed_areas) {
      if (failed == area) return true;
    }
    return false;
  }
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
  const std::vector<std::string> known = {"--address", "--port",  "--data",     "--seconds",
                                          "--fault",   "--delay", "--fail-area"};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    bool is_known = false;
    for (const std::string& option : known) is_known = is_known || name == option;
    if (!is_known) {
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
    } else if (name == "--seconds") {
      if (!ParseNumber(value, 1, kMaxSeconds, number)) {
        return Fail("--seconds \"" + value + "\" is not a number from 1 to " +
                        std::to_string(kMaxSeconds),
                    kBadUsage);
      }
      options.seconds = number;
    } else if (name == "--delay") {
      if (!ParseNumber(value, 0, kMaxDelayMs, number)) {
        return Fail("--delay \"" + value + "\" is not a number from 0 to " +
                        std::to_string(kMaxDelayMs),
                    kBadUsage);
      }
      options.delay_ms = number;
    } else if (name == "--fault") {
      if (options.fault != Fault::kNone) return Fail("--fault may be given once", kBadUsage);
      for (const FaultName& known_fault : kFaultNames) {
        if (value == known_fault.name) options.fault = known_fault.fault;
      }
      if (options.fault == Fault::kNone) {
        return Fail("unknown fault \"" + value +
                        "\"; one of refuse, unreachable, silent, close-on-read, stop-mid-scan, "
                        "long-answer",
                    kBadUsage);
      }
      options.fault_name = value;
    } else {
      int area = -1;
      for (const AreaName& known_area : kAreaNames) {
        if (value == known_area.name) area = known_area.area;
      }
      if (area < 0) {
        return Fail("unknown area \"" + value + "\"; one of PE, PA, MK, TM, CT, DB", kBadUsage);
      }
      if (!options.Fails(area)) {
        options.failed_areas.push_back(area);
        options.failed_area_names.push_back(value);
      }
    }
  }
  if (!IsLoopback(options.address)) {
    return Fail("refusing address \"" + options.address +
                    "\": only IPv4 loopback addresses (127.0.0.0/8) are served",
                kBadUsage);
  }
  // These take no connection that anything serves.
  if ((options.fault == Fault::kRefuse || options.fault == Fault::kUnreachable ||
       options.fault == Fault::kSilent) &&
      (options.delay_ms > 0 || !options.failed_areas.empty())) {
    return Fail("--fault " + options.fault_name + " serves nothing: no --delay or --fail-area",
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

// ---------------------------------------------------------------------------
// Sockets of the fault modes.

sockaddr_in LoopbackAddress(const std::string& address, uint16_t port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
  return sin;
}

// A socket bound to address:port, listening when `listen_too`; -1 with errno
// set when the port cannot be had.
int BoundSocket(const std::string& address, uint16_t port, bool listen_too) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in sin = LoopbackAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 ||
      (listen_too && listen(fd, SOMAXCONN) != 0)) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// A port on `address` that the kernel just called free.
uint16_t FreePort(const std::string& address) {
  const int fd = BoundSocket(address, 0, false);
  if (fd < 0) return 0;
  sockaddr_in sin{};
  socklen_t size = sizeof sin;
  const bool ok = getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &size) == 0;
  close(fd);
  return ok ? ntohs(sin.sin_port) : 0;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Telegrams as the relay sees them. A TPKT frame is 03 00, its whole length
// in two bytes, then the COTP header (length indicator, PDU type, ...) and,
// in a data frame, the S7 PDU from byte 7: 32, the PDU type (1 job, 3 answer
// to a job, 7 user data), then the rest of the header (10 bytes for a job,
// 12 for an answer) and the parameters, whose first byte is the function.

enum class Telegram { kConnect, kSetup, kRead, kOtherRequest, kOther };

constexpr std::size_t kTpktHeader = 4;
constexpr std::size_t kS7Start = 7;
constexpr uint8_t kCotpConnect = 0xE0;
constexpr uint8_t kCotpData = 0xF0;
constexpr uint8_t kS7Job = 0x01;
constexpr uint8_t kS7Answer = 0x03;
constexpr uint8_t kS7UserData = 0x07;
constexpr uint8_t kFunctionRead = 0x04;
constexpr uint8_t kFunctionSetup = 0xF0;

uint8_t At(const std::string& frame, std::size_t index) {
  return index < frame.size() ? static_cast<uint8_t>(frame[index]) : 0;
}

Telegram Classify(const std::string& frame) {
  if (At(frame, 5) == kCotpConnect) return Telegram::kConnect;
  if (At(frame, 5) != kCotpData || At(frame, kS7Start) != 0x32) return Telegram::kOther;
  const uint8_t type = At(frame, kS7Start + 1);
  if (type == kS7Job) {
    const uint8_t function = At(frame, kS7Start + 10);
    if (function == kFunctionSetup) return Telegram::kSetup;
    if (function == kFunctionRead) return Telegram::kRead;
    return Telegram::kOtherRequest;
  }
  return type == kS7UserData ? Telegram::kOtherRequest : Telegram::kOther;
}

// Collects bytes from one side and hands out whole frames.
class FrameReader {
 public:
  // False when the side closed or failed.
  bool Fill(int fd) {
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // False while no whole frame is there; `broken` tells a length that no
  // frame can have.
  bool Next(std::string& frame, bool& broken) {
    broken = false;
    if (buffer_.size() < kTpktHeader) return false;
    const std::size_t length = At(buffer_, 2) * 256u + At(buffer_, 3);
    if (length < kTpktHeader + 3) {
      broken = true;
      return false;
    }
    if (buffer_.size() < length) return false;
    frame = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return true;
  }

 private:
  std::string buffer_;
};

void PutWord(std::string& frame, std::size_t index, std::size_t value) {
  frame[index] = static_cast<char>((value >> 8) & 0xFF);
  frame[index + 1] = static_cast<char>(value & 0xFF);
}

// The answer to a read with the data of its first successful byte item
// replaced by `extra` bytes of a pattern, lengths fixed up to match. Any other
// frame, and an answer without such an item, is returned unchanged.
std::string LengthenReadAnswer(const std::string& frame, std::size_t extra) {
  constexpr std::size_t kParams = kS7Start + 12;
  constexpr uint8_t kItemOk = 0xFF;
  constexpr uint8_t kByteTransport = 0x04;
  if (At(frame, 5) != kCotpData || At(frame, kS7Start) != 0x32 ||
      At(frame, kS7Start + 1) != kS7Answer || At(frame, kParams) != kFunctionRead) {
    return frame;
  }
  const std::size_t param_length = At(frame, kS7Start + 6) * 256u + At(frame, kS7Start + 7);
  const std::size_t count = At(frame, kParams + 1);
  std::size_t at = kParams + param_length;
  std::string items;
  bool lengthened = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 4 > frame.size()) return frame;
    const uint8_t result = At(frame, at);
    const uint8_t transport = At(frame, at + 1);
    const std::size_t declared = At(frame, at + 2) * 256u + At(frame, at + 3);
    // Byte-like transports count bits; octets, reals and bits count bytes.
    const bool in_bits = transport == kByteTransport || transport == 0x05;
    std::size_t bytes = in_bits ? declared / 8 : declared;
    if (result != kItemOk) bytes = 0;
    std::string data = frame.substr(at + 4, bytes);
    std::string head = frame.substr(at, 4);
    if (!lengthened && result == kItemOk && transport == kByteTransport) {
      data.clear();
      static const uint8_t kPattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
      for (std::size_t b = 0; b < extra; ++b) data += static_cast<char>(kPattern[b % 4]);
      PutWord(head, 2, extra * 8);
      lengthened = true;
    }
    at += 4 + bytes + (i + 1 < count && bytes % 2 != 0 ? 1 : 0);
    items += head + data;
    if (i + 1 < count && data.size() % 2 != 0) items += '\0';
  }
  if (!lengthened) return frame;
  std::string answer = frame.substr(0, kParams + param_length) + items;
  PutWord(answer, 2, answer.size());
  PutWord(answer, kS7Start + 8, items.size());
  return answer;
}

// ---------------------------------------------------------------------------
// The relay in front of Snap7's server.

struct Relay {
  Fault fault = Fault::kNone;
  long delay_ms = 0;
  std::string backend_address;
  uint16_t backend_port = 0;
  std::atomic<bool> stopping{false};
};

constexpr std::size_t kLongAnswerBytes = 1024;
// A connection that goes away goes while the client waits for its answer:
// the client has sent the request and starts waiting at once, so a pause
// before the close makes the order certain rather than a race. It stays well
// below a client's receive timeout (3 s for Snap7's).
constexpr std::chrono::milliseconds kDropPause{1000};

// Stops the whole simulator: the main thread waits for this signal.
void StopSimulator(Relay& relay) {
  relay.stopping = true;
  kill(getpid(), SIGTERM);
}

void ServeConnection(Relay& relay, int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in backend = LoopbackAddress(relay.backend_address, relay.backend_port);
  if (server < 0 ||
      connect(server, reinterpret_cast<const sockaddr*>(&backend), sizeof backend) != 0) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  FrameReader from_client;
  FrameReader from_server;
  bool set_up = false;
  bool open = true;
  while (open && !relay.stopping) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(fds, 2, 200) < 0 && errno != EINTR) break;
    std::string frame;
    bool broken = false;
    if (fds[0].revents != 0) {
      open = from_client.Fill(client);
      while (open && from_client.Next(frame, broken)) {
        const Telegram telegram = Classify(frame);
        if (relay.delay_ms > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(relay.delay_ms));
        }
        if (relay.fault == Fault::kCloseOnRead && telegram == Telegram::kRead) {
          std::this_thread::sleep_for(kDropPause);
          open = false;
        } else if (relay.fault == Fault::kStopMidScan && set_up && telegram != Telegram::kOther) {
          std::this_thread::sleep_for(kDropPause);
          open = false;
          StopSimulator(relay);
        } else {
          set_up = set_up || telegram == Telegram::kSetup;
          open = SendAll(server, frame);
        }
      }
      open = open && !broken;
    }
    if (open && fds[1].revents != 0) {
      open = from_server.Fill(server);
      while (open && from_server.Next(frame, broken)) {
        if (relay.fault == Fault::kLongAnswer) frame = LengthenReadAnswer(frame, kLongAnswerBytes);
        open = SendAll(client, frame);
      }
      open = open && !broken;
    }
  }
  close(server);
  close(client);
}

void AcceptForever(Relay& relay, int listener) {
  while (!relay.stopping) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::thread(ServeConnection, std::ref(relay), client).detach();
  }
}

std::string ReadyLine(const Options& options) {
  std::string line = "s7sim: listening on " + options.address + ":" +
                     std::to_string(static_cast<unsigned>(options.port));
  std::vector<std::string> notes;
  if (options.fault != Fault::kNone) notes.push_back("fault " + options.fault_name);
  if (options.delay_ms > 0) notes.push_back("delay " + std::to_string(options.delay_ms) + " ms");
  for (const std::string& area : options.failed_area_names) notes.push_back("failing " + area);
  for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " (" : ", ") + notes[i];
  return notes.empty() ? line : line + ")";
}

void PrintReady(const Options& options) {
  std::printf("%s\n", ReadyLine(options).c_str());
  std::fflush(stdout);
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

  // Blocked before any thread starts, so that every thread inherits the mask
  // and the stop signals reach only the sigtimedwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string where = options.address + ":" + std::to_string(options.port);
  if (options.fault == Fault::kRefuse || options.fault == Fault::kSilent) {
    // Bound without listening, the port answers every connection with a
    // reset; listening without accepting, the kernel completes the handshake
    // and keeps whatever the client sends unread.
    const int fd = BoundSocket(options.address, options.port, options.fault == Fault::kSilent);
    if (fd < 0) return Fail("cannot serve on " + where + ": " + std::strerror(errno), kCannotServe);
    PrintReady(options);
    WaitForStop(stop_signals, options.seconds);
    close(fd);
    return 0;
  }
  if (options.fault == Fault::kUnreachable) {
    // A listener with no room: one connection of our own fills its queue,
    // and the kernel then drops every further connection request unanswered.
    const int fd = BoundSocket(options.address, options.port, false);
    if (fd < 0 || listen(fd, 0) != 0) {
      return Fail("cannot serve on " + where + ": " + std::strerror(errno), kCannotServe);
    }
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sin = LoopbackAddress(options.address, options.port);
    if (filler < 0 || connect(filler, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
      return Fail("cannot fill the queue on " + where + ": " + std::strerror(errno), kCannotServe);
    }
    PrintReady(options);
    WaitForStop(stop_signals, options.seconds);
    close(filler);
    close(fd);
    return 0;
  }

  // With the relay in front, the relay takes the public port first, so that
  // a taken port is reported like Snap7's own failure to serve it.
  int listener = -1;
  if (options.Relayed()) {
    listener = BoundSocket(options.address, options.port, true);
    if (listener < 0) {
      return Fail("cannot serve on " + where + ": " + std::strerror(errno), kCannotServe);
    }
  }

  S7Object server = Srv_Create();
  auto register_area = [&](int area, uint16_t index, std::vector<uint8_t>& bytes) {
    // A failing area is simply not there: the server refuses its items.
    if (options.Fails(area)) return 0;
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

  Relay relay;
  relay.fault = options.fault;
  relay.delay_ms = options.delay_ms;
  relay.backend_address = options.address;
  if (code == 0 && options.Relayed()) {
    // Snap7's server goes to a second port of its own; one the kernel called
    // free may be taken before the server binds it, so try a few.
    for (int attempt = 0; attempt < kBackendAttempts; ++attempt) {
      uint16_t port = FreePort(options.address);
      Srv_SetParam(server, p_u16_LocalPort, &port);
      code = Srv_StartTo(server, options.address.c_str());
      if (code == 0) {
        relay.backend_port = port;
        break;
      }
    }
  } else if (code == 0) {
    uint16_t port = options.port;
    Srv_SetParam(server, p_u16_LocalPort, &port);
    code = Srv_StartTo(server, options.address.c_str());
  }
  if (code != 0) {
    Srv_Destroy(&server);
    if (listener >= 0) close(listener);
    return Fail("cannot serve on " + where + ": " + ServerError(code), kCannotServe);
  }

  if (listener >= 0) std::thread(AcceptForever, std::ref(relay), listener).detach();
  PrintReady(options);

  WaitForStop(stop_signals, options.seconds);
  relay.stopping = true;
  if (listener >= 0) shutdown(listener, SHUT_RDWR);
  Srv_Stop(server);
  Srv_Destroy(&server);
  // Relay threads may still hold sockets; the process end closes them.
  std::fflush(stdout);
  std::_Exit(0);
}

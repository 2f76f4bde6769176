// Running the real binaries in end-to-end tests: temporary directories, child
// processes with captured output, and the simulated PLC on a loopback port.
//
// Failures to set up (no temporary directory, a simulator that does not come
// up) throw std::runtime_error, which GoogleTest reports as a failed test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::e2e {

// The binaries under test and files of the source tree.
std::string QuillmedePath();
std::string S7SimPath();
std::string SourcePath(const std::string& relative);

// The whole file as bytes; a file that cannot be read fails the test and
// gives an empty text.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A directory of its own under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The full path of `name` inside the directory.
  std::string Path(const std::string& name) const;
  // Writes `bytes` exactly as given (no line-end translation); returns the path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice for
// port 0). Someone else may take it before it is used, so users retry.
uint16_t FreeLoopbackPort();

struct RunResult {
  int exit_code = -1;    // the program's exit status; -1 when a signal ended it
  int term_signal = 0;   // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;       // everything written to stdout, byte for byte
  std::string err;       // everything written to stderr
  std::chrono::milliseconds wall{0};
};

// Environment changes for a child: a value sets the variable, std::nullopt
// removes it; every other variable is inherited.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs `path` with `args` (argv[1] onwards) in `cwd` (the current directory
// when empty), stdin from /dev/null, and waits for it; a program still
// running after `timeout` is killed and reported as timed out.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& cwd = "", const EnvChanges& env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Options that make the simulated PLC misbehave, passed to s7sim as they
// stand: {"--fault", "silent"}, {"--delay", "300"}, {"--fail-area", "PE"}
// (the usage text of tools/s7sim.cpp lists them all).
struct SimFaults {
  std::vector<std::string> args;
};

// The simulated PLC as a child process on 127.0.0.1 and a free high port.
// It is started with a bounded --seconds, so it ends by itself even when a
// test dies; the destructor stops it with SIGTERM to its own pid.
class SimServer {
 public:
  struct Deferred {};

  // Starts at once with `data` as the content of its data file.
  explicit SimServer(const std::string& data = "", int seconds = 60);
  // Picks the port but starts only on Start(), for a client that has to wait
  // for its PLC: port() is valid at once and Start() keeps it.
  SimServer(Deferred, const std::string& data = "", int seconds = 60);
  // Starts at once, misbehaving as `faults` say.
  SimServer(const SimFaults& faults, const std::string& data = "", int seconds = 60);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Starts the simulator and waits for its ready line; throws when it does
  // not come up.
  void Start();
  // SIGTERM and wait; the exit status, or -1 when it was not running or a
  // signal ended it.
  int Stop();

  bool running() const { return pid_ > 0; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // The line the simulator printed when it started listening, without "\n".
  const std::string& ready_line() const { return ready_line_; }
  // What the simulator wrote to stderr so far.
  std::string stderr_text() const;

 private:
  void StartOn(bool may_change_port);
  bool TryStart(std::string& why, bool& worth_retrying);

  TempDir dir_;
  std::string data_path_;
  std::string address_ = "127.0.0.1";
  uint16_t port_ = 0;
  int seconds_;
  std::vector<std::string> fault_args_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string ready_line_;
};

// Success when `document` is well-formed XML to a standard parser (xmllint,
// else python3's xml.etree), read as bytes without an encoding declaration;
// otherwise the parser's complaint. A machine with neither parser fails.
::testing::AssertionResult IsWellFormedXml(const std::string& document);

// Replaces the "hh:mm:ss " stamp at the start of each line with "HH:MM:SS ",
// so that whole trace files can be compared.
std::string NormaliseTraceTimes(const std::string& text);

}  // namespace qm::e2e

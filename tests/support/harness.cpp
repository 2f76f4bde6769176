/*
 * Helpers let end-to-end tests run the built binaries as child processes and host the simulated
 * PLC on a loopback port. Spawn prepares argv and envp before fork and wires the child's stdin,
 * stdout and stderr. RunProgram drains a stdout pipe and a stderr pipe with poll, kills the child
 * when the timeout passes, and collects the exit status through Reap. SimServer owns a TempDir
 * holding its data file and stderr log, and gets its port from FreeLoopbackPort. StartOn retries
 * TryStart, which waits for the simulator's ready line on a pipe that stays open until Stop. Setup
 * failures throw std::runtime_error through Throw, so callers clear errno just before the call
 * they check.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// The process environment, used by Spawn as the base of each child's envp.
extern char** environ;

namespace qm::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Time TryStart allows one attempt to print its ready line before it gives up on that attempt.
constexpr auto kSimReadyTimeout = std::chrono::seconds(10);
// Grace period after SIGTERM, in both Stop and TryStart, before Reap escalates to SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(10);
// Only an exit with kSimCannotServe makes StartOn use another of these attempts; any other failure
// ends the loop.
constexpr int kSimStartAttempts = 5;
constexpr int kSimCannotServe = 1;  // s7sim's exit status when the port is taken

// strerror is appended only when errno is nonzero. A stale errno left by some earlier call would
// add an unrelated reason, which is why callers reset errno first.
[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

// A descriptor closed when the object goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor it holds before taking the new one; Reset() with no argument only
  // closes.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over without closing it. TryStart uses this to keep the simulator's
  // stdout pipe after the local Fd goes.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Both ends are O_CLOEXEC, so a child spawned later does not inherit pipes meant for another
// child; Spawn duplicates the ends it needs explicitly.
void MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  errno = 0;
  if (pipe2(fds, O_CLOEXEC) != 0) Throw("pipe");
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
}

// Clamps to zero once the deadline has passed, so poll returns at once instead of taking a
// negative value, which would mean waiting forever.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Starts `path`; stdin is /dev/null, stdout and stderr go to `out_fd` and
// `err_fd`. Everything the child needs is prepared before fork, because only
// async-signal-safe calls are allowed between fork and exec.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
            const EnvChanges& env, int out_fd, int err_fd) {
  // argv[0] is the path itself and args follow it. The char* pointers point into arg_texts, which
  // must stay alive and unchanged until execve.
  std::vector<std::string> arg_texts{path};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_texts;
  // An inherited variable is kept unless EnvChanges names it. Its name is the text before the
  // first '='; an entry without '=' is compared whole.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (env.count(text.substr(0, text.find('='))) == 0) env_texts.push_back(text);
  }
  // A std::nullopt value removes the variable: it was filtered out above and nothing is added back
  // for it.
  for (const auto& [name, value] : env) {
    if (value) env_texts.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // Messages are built before fork because allocating in the child is not async-signal-safe.
  const std::string chdir_failed = "harness: cannot change to " + cwd + "\n";
  const std::string exec_failed = "harness: cannot run " + path + "\n";

  const pid_t pid = fork();
  if (pid < 0) Throw("fork");
  if (pid == 0) {
    // Above 2 first, so that no dup2 below overwrites a descriptor still needed.
    const int null_fd = fcntl(open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 3);
    const int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    const int err = fcntl(err_fd, F_DUPFD_CLOEXEC, 3);
    // Any failure here exits with 127 without a message, because stderr may not be wired up yet.
    if (null_fd < 0 || out < 0 || err < 0 || dup2(null_fd, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(127);
    }
    // An empty cwd keeps the parent's working directory.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      (void)!write(2, chdir_failed.data(), chdir_failed.size());
      _exit(127);
    }
    // execve returns only on failure, so the two lines after it run only then; the parent sees
    // exit code 127.
    execve(path.c_str(), argv.data(), envp.data());
    (void)!write(2, exec_failed.data(), exec_failed.size());
    _exit(127);
  }
  return pid;
}

// Waits for `pid` until `deadline`, then kills it. False when the child
// cannot be waited for at all, which leaves `status` meaningless.
bool Reap(pid_t pid, Clock::time_point deadline, int& status, bool& killed) {
  killed = false;
  for (;;) {
    // WNOHANG polling every 5 ms lets the deadline be checked between tries. A return of 0 means
    // the child is still running.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    // Interrupted waits are retried; any other error means the pid cannot be waited for.
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) break;
    poll(nullptr, 0, 5);
  }
  killed = true;
  // SIGKILL cannot be caught or ignored, so the blocking wait below ends once the kernel has
  // removed the process.
  kill(pid, SIGKILL);
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// QM_BUILD_DIR and QM_SOURCE_DIR are string macros, so these paths do not depend on the test's
// current directory.
std::string QuillmedePath() { return std::string(QM_BUILD_DIR) + "/quillmede"; }
std::string S7SimPath() { return std::string(QM_BUILD_DIR) + "/s7sim"; }
std::string SourcePath(const std::string& relative) {
  return std::string(QM_SOURCE_DIR) + "/" + relative;
}

// The stream check after reading catches both a file that did not open and a read error. In either
// case the function still returns what was read.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  if (file) bytes << file.rdbuf();
  if (!file) ADD_FAILURE() << "cannot read " << path;
  return bytes.str();
}

// Any stat success counts, so a directory also exists. stat follows symlinks, so a dangling link
// counts as absent.
bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory with
// owner-only permissions.
TempDir::TempDir() {
  char pattern[] = "/tmp/qm-e2e-XXXXXX";
  errno = 0;
  if (mkdtemp(pattern) == nullptr) Throw("mkdtemp");
  path_ = pattern;
}

// Errors are ignored because a destructor must not throw; a tree that cannot be removed is left
// behind.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(const std::string& name) const { return path_ + "/" + name; }

// The stream is checked after close, so a failed final flush is caught too; errno is cleared first
// so Throw reports only an errno set while writing.
std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::string path = Path(name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  errno = 0;
  if (!file) Throw("cannot write " + path);
  return path;
}

std::string TempDir::ReadFile(const std::string& name) const { return e2e::ReadFile(Path(name)); }

bool TempDir::Exists(const std::string& name) const { return FileExists(Path(name)); }

// Port 0 makes the kernel choose a free port, and getsockname reads it back. The socket closes
// when sock goes out of scope, so the port is only known to be free, not reserved.
uint16_t FreeLoopbackPort() {
  errno = 0;
  Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) Throw("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(sock.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(sock.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Throw("cannot find a free loopback port");
  }
  return ntohs(address.sin_port);
}

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& cwd, const EnvChanges& env,
                     std::chrono::milliseconds timeout) {
  // The pipes exist before Spawn so the child can receive their write ends as its stdout and
  // stderr.
  Fd out_read, out_write, err_read, err_write;
  MakePipe(out_read, out_write);
  MakePipe(err_read, err_write);

  RunResult result;
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  const pid_t pid = Spawn(path, args, cwd, env, out_write.get(), err_write.get());
  // The parent closes its copies of the write ends; otherwise reads would never reach end of file,
  // even after the child exits.
  out_write.Reset();
  err_write.Reset();

  // Read both pipes to their ends; a program past its time is killed, and
  // whatever it leaves open (a stray grandchild) is abandoned soon after.
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto drain_deadline = deadline;
  // The loop ends when both streams have reached end of file or a read error, or on the second
  // timeout below.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = poll(fds, 2, RemainingMs(drain_deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Example: with a 30 s timeout, the first expiry sets timed_out, sends SIGKILL and allows 2 s
    // more for the pipes to close; a second expiry stops reading and keeps what was read.
    if (ready <= 0) {
      if (result.timed_out) break;
      result.timed_out = true;
      kill(pid, SIGKILL);
      drain_deadline = Clock::now() + std::chrono::seconds(2);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP also sets revents, so a closed pipe leads to a read of 0. Its fd is then set to
      // -1, which poll ignores.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t count = read(fds[i].fd, chunk, sizeof chunk);
      if (count > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }

  bool killed = false;
  int status = 0;
  errno = 0;
  // After a timeout the child has already been sent SIGKILL, so Reap gets a deadline that has
  // passed and goes straight to a blocking wait. Otherwise Reap kills a child that closed its
  // output but is still running at the original deadline.
  if (!Reap(pid, result.timed_out ? Clock::now() : deadline, status, killed)) {
    Throw("cannot wait for " + path);
  }
  // A child killed by Reap also counts as timed out, though the read loop saw end of file.
  result.timed_out = result.timed_out || killed;
  result.wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // A child ended by a signal keeps exit_code -1 and records the signal in term_signal.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

// Delegates to the Deferred constructor for the data file and port, then starts. The port may
// change because no client has seen it yet.
SimServer::SimServer(const std::string& data, int seconds) : SimServer(Deferred{}, data, seconds) {
  StartOn(/*may_change_port=*/true);
}

// This init list relies on dir_ being declared before data_path_ and port_, because members are
// initialised in declaration order.
SimServer::SimServer(Deferred, const std::string& data, int seconds)
    : data_path_(dir_.WriteFile("plc.sim", data)), port_(FreeLoopbackPort()), seconds_(seconds) {}

SimServer::SimServer(const SimFaults& faults, const std::string& data, int seconds)
    : SimServer(Deferred{}, data, seconds) {
  // Set before StartOn, so every attempt passes the fault options on.
  fault_args_ = faults.args;
  StartOn(/*may_change_port=*/true);
}

SimServer::~SimServer() { Stop(); }

// Keeps the port chosen at construction, because a client of a Deferred server may already be
// trying to reach it.
void SimServer::Start() { StartOn(/*may_change_port=*/false); }

void SimServer::StartOn(bool may_change_port) {
  if (running()) throw std::runtime_error("s7sim is already running");
  std::string why;
  // Example: attempt 1 exits with status 1. With may_change_port a fresh port is tried; without
  // it, the loop waits 200 ms and retries the same port, for up to five attempts in all.
  for (int attempt = 1; attempt <= kSimStartAttempts; ++attempt) {
    bool worth_retrying = false;
    if (TryStart(why, worth_retrying)) return;
    if (!worth_retrying) break;
    if (may_change_port) {
      port_ = FreeLoopbackPort();
    } else {
      poll(nullptr, 0, 200);  // the port is promised to the client: give its holder time
    }
  }
  // why holds the reason given by the last attempt.
  throw std::runtime_error("s7sim did not start on " + address_ + ":" + std::to_string(port_) +
                           ": " + why);
}

bool SimServer::TryStart(std::string& why, bool& worth_retrying) {
  Fd out_read, out_write;
  MakePipe(out_read, out_write);
  errno = 0;
  // stderr goes to a file in dir_, not a pipe, so stderr_text can read it at any time. O_TRUNC
  // makes each attempt start with an empty log.
  Fd err_file(open(dir_.Path("s7sim.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (err_file.get() < 0) Throw("cannot create " + dir_.Path("s7sim.err"));

  std::vector<std::string> args = {"--address", address_, "--port", std::to_string(port_),
                                   "--data", data_path_, "--seconds", std::to_string(seconds_)};
  args.insert(args.end(), fault_args_.begin(), fault_args_.end());
  // The empty cwd and EnvChanges run the simulator in the test's directory with the test's
  // environment.
  const pid_t pid = Spawn(S7SimPath(), args, "", {}, out_write.get(), err_file.get());
  out_write.Reset();

  // Only the ready line tells that the port is served; never a fixed sleep.
  std::string line;
  const auto deadline = Clock::now() + kSimReadyTimeout;
  bool complete = false;
  // Reads one byte at a time, so reading stops exactly at the first newline and later output stays
  // in the pipe.
  while (!complete) {
    pollfd fd{out_read.get(), POLLIN, 0};
    const int ready = poll(&fd, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or a poll error ends the wait with complete still false.
    if (ready <= 0) break;
    char c = 0;
    const ssize_t count = read(out_read.get(), &c, 1);
    if (count < 0 && errno == EINTR) continue;
    // End of file here means the simulator exited or closed stdout before printing a whole line.
    if (count <= 0) break;
    if (c == '\n') {
      complete = true;
    } else {
      line += c;
    }
  }

  // rfind at position 0 tests for the prefix only.
  if (complete && line.rfind("s7sim: listening on ", 0) == 0) {
    pid_ = pid;
    out_fd_ = out_read.Release();  // kept open: the simulator may still write
    ready_line_ = line;
    return true;
  }

  // A failed attempt is terminated. Only a normal exit with kSimCannotServe within kStopTimeout
  // makes a retry worthwhile.
  kill(pid, SIGTERM);
  bool killed = false;
  int status = 0;
  worth_retrying = Reap(pid, Clock::now() + kStopTimeout, status, killed) && !killed &&
                   WIFEXITED(status) && WEXITSTATUS(status) == kSimCannotServe;
  // With no stdout line, the simulator's stderr alone explains the failure.
  why = line.empty() ? stderr_text() : "unexpected output \"" + line + "\"; " + stderr_text();
  return false;
}

int SimServer::Stop() {
  // Returns -1 both when nothing is running and when the child was killed or ended by a signal.
  if (!running()) return -1;
  kill(pid_, SIGTERM);
  bool killed = false;
  int status = 0;
  const bool reaped = Reap(pid_, Clock::now() + kStopTimeout, status, killed);
  // pid_ is cleared even when Reap fails, so running() turns false and the destructor does not
  // signal again.
  pid_ = -1;
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  return reaped && !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the log afresh on each call, so it shows what has been written so far; an unreadable file
// gives empty text.
std::string SimServer::stderr_text() const {
  std::ifstream file(dir_.Path("s7sim.err"), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

// The full path of `name` in a directory of $PATH, or "" when there is none.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Falls back to /usr/bin:/bin when PATH is unset.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= test visits the entry after the last ':'. Empty entries are skipped by end > start; for
  // example, "/a::/b" tries /a and /b only.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

::testing::AssertionResult IsWellFormedXml(const std::string& document) {
  // Both parsers take a file path, so the document is written to a TempDir, which removes it on
  // return.
  TempDir dir;
  const std::string file = dir.WriteFile("answer.xml", document);
  RunResult run;
  // xmllint first: it starts in milliseconds, python3 may take a second.
  if (const std::string xmllint = FindInPath("xmllint"); !xmllint.empty()) {
    run = RunProgram(xmllint, {"--noout", file});
  } else if (const std::string python = FindInPath("python3"); !python.empty()) {
    run = RunProgram(python,
                     {"-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])", file});
  } else {
    return ::testing::AssertionFailure() << "no XML parser: neither python3 nor xmllint is on PATH";
  }
  // Only exit code 0 passes. A timeout or a signal leaves exit_code at -1, and the check fails.
  if (run.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not well-formed XML: " << run.err;
}

// Only the start of a line is examined, because start jumps past each '\n'. The test needs nine
// characters, and the first eight are replaced, keeping the length. Example: "07:45:12 read"
// becomes "HH:MM:SS read", while "7:45:12 read" stays as it is. Digit values are not
// range-checked.
std::string NormaliseTraceTimes(const std::string& text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string result = text;
  std::size_t start = 0;
  while (start < result.size()) {
    if (result.size() - start >= 9 && digit(result[start]) && digit(result[start + 1]) &&
        result[start + 2] == ':' && digit(result[start + 3]) && digit(result[start + 4]) &&
        result[start + 5] == ':' && digit(result[start + 6]) && digit(result[start + 7]) &&
        result[start + 8] == ' ') {
      result.replace(start, 8, "HH:MM:SS");
    }
    const std::size_t end = result.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace qm::e2e

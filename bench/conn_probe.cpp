// conn_probe: a preload library that records what a process does with its
// TCP connections, for counting connections and exchanges and for timing how
// long a scan holds the PLC's connection.
//
//   QM_PROBE_DIR=DIR LD_PRELOAD=libconn_probe.so CMD ...
//
// It passes connect, send, recv and close through to the C library and
// notes, per IPv4 stream socket that connect() was called on: the monotonic
// time of the connect call and of the close, the number of send and recv
// calls and the number of exchanges (a burst of sends after a receive, or
// the first send, opens one). At exit it writes one line per connection to
// DIR/probe.<pid>:
//
//   conn <connect_ns> <close_ns> <sends> <recvs> <exchanges> <bytes_out> <bytes_in>
//
// The cost of the bookkeeping is a clock read per connect and close and a
// few additions per send or recv; timed benchmark rounds run without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kMaxConnections = 16;

struct Connection {
  int fd;
  long long connect_ns;
  long long close_ns;
  long sends;
  long recvs;
  long exchanges;
  long long bytes_out;
  long long bytes_in;
  bool last_was_recv;
};

Connection connections[kMaxConnections];
int connection_count = 0;

long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The open connection on fd, if any.
Connection* Find(int fd) {
  for (int i = connection_count - 1; i >= 0; --i) {
    if (connections[i].fd == fd && connections[i].close_ns < 0) return &connections[i];
  }
  return nullptr;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void NoteSend(int fd, ssize_t result) {
  Connection* c = Find(fd);
  if (c == nullptr) return;
  if (c->sends == 0 || c->last_was_recv) ++c->exchanges;
  ++c->sends;
  c->last_was_recv = false;
  if (result > 0) c->bytes_out += result;
}

void NoteRecv(int fd, ssize_t result, int flags) {
  Connection* c = Find(fd);
  if (c == nullptr || (flags & MSG_PEEK) != 0) return;
  ++c->recvs;
  c->last_was_recv = true;
  if (result > 0) c->bytes_in += result;
}

__attribute__((destructor)) void WriteRecords() {
  const char* dir = getenv("QM_PROBE_DIR");
  if (dir == nullptr || connection_count == 0) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/probe.%d", dir, static_cast<int>(getpid()));
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[256];
  for (int i = 0; i < connection_count; ++i) {
    const Connection& c = connections[i];
    const int n = snprintf(line, sizeof line, "conn %lld %lld %ld %ld %ld %lld %lld\n",
                           c.connect_ns, c.close_ns, c.sends, c.recvs, c.exchanges,
                           c.bytes_out, c.bytes_in);
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) break;
  }
  close(fd);
}

}  // namespace

extern "C" {

int connect(int fd, const sockaddr* address, socklen_t length) {
  static auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  int type = 0;
  socklen_t type_length = sizeof type;
  if (address != nullptr && address->sa_family == AF_INET &&
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM &&
      connection_count < kMaxConnections) {
    connections[connection_count++] = Connection{fd, Now(), -1, 0, 0, 0, 0, 0, false};
  }
  return real(fd, address, length);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  const int result = real(fd);
  if (Connection* c = Find(fd)) c->close_ns = Now();
  return result;
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int)>("send");
  const ssize_t result = real(fd, data, size, flags);
  NoteSend(fd, result);
  return result;
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to,
               socklen_t to_length) {
  static auto real =
      Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  const ssize_t result = real(fd, data, size, flags, to, to_length);
  NoteSend(fd, result);
  return result;
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t result = real(fd, data, size);
  NoteSend(fd, result);
  return result;
}

ssize_t recv(int fd, void* data, size_t size, int flags) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, int)>("recv");
  const ssize_t result = real(fd, data, size, flags);
  NoteRecv(fd, result, flags);
  return result;
}

ssize_t recvfrom(int fd, void* data, size_t size, int flags, sockaddr* from,
                 socklen_t* from_length) {
  static auto real =
      Next<ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*)>("recvfrom");
  const ssize_t result = real(fd, data, size, flags, from, from_length);
  NoteRecv(fd, result, flags);
  return result;
}

ssize_t read(int fd, void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t result = real(fd, data, size);
  NoteRecv(fd, result, 0);
  return result;
}

}  // extern "C"

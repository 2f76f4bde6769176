// proc_timer: starts K copies of a command at once and measures each.
//
//   proc_timer [--copies K] [--answer-bytes N] [--save PREFIX] [--dir DIR] -- CMD ARG...
//
// For every copy it reports, as one JSON object per line on standard output:
// the wall time from the first start to the moment its standard output held
// N bytes (the complete answer; without --answer-bytes: to the end of its
// output), the wall time to its exit, user and system CPU time, peak RSS and
// minor page faults (from wait4), its exit status and how many bytes it
// wrote. --save keeps each copy's output as PREFIX.<i> for the caller to check.
//
// Built statically and kept small on purpose: a child's peak RSS as the
// kernel reports it is at least the RSS of the process it was spawned from,
// so a big runner (a Python interpreter) would hide the figures of small
// programs.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kMaxCopies = 256;
constexpr size_t kMaxSaved = 1 << 16;  // per copy; an answer is a few KiB

struct Copy {
  pid_t pid = -1;
  int out = -1;          // read end of the copy's stdout pipe
  long long answer_ns = -1;
  long long exit_ns = -1;
  size_t bytes = 0;
  char* saved = nullptr;  // first kMaxSaved bytes of the output
  int status = 0;
  rusage usage{};
};

Copy copies[kMaxCopies];

long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long Micros(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec;
}

int Usage() {
  fputs("usage: proc_timer [--copies K] [--answer-bytes N] [--save PREFIX] [--dir DIR] "
        "-- CMD ARG...\n",
        stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 1;
  long long answer_bytes = -1;
  const char* save = nullptr;
  const char* dir = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (i + 1 >= argc) return Usage();
    if (strcmp(argv[i], "--copies") == 0) {
      count = strtol(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--answer-bytes") == 0) {
      answer_bytes = strtoll(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--save") == 0) {
      save = argv[++i];
    } else if (strcmp(argv[i], "--dir") == 0) {
      dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc || count < 1 || count > kMaxCopies) return Usage();
  if (dir != nullptr && chdir(dir) != 0) {
    fprintf(stderr, "proc_timer: cannot enter %s: %s\n", dir, strerror(errno));
    return 2;
  }
  char** command = argv + i;

  // Everything is prepared before the clock starts, so that the copies start
  // as close together as a loop of posix_spawn allows.
  posix_spawn_file_actions_t actions[kMaxCopies];
  int pipes[kMaxCopies][2];
  for (long c = 0; c < count; ++c) {
    if (pipe2(pipes[c], O_CLOEXEC) != 0) {
      perror("proc_timer: pipe");
      return 2;
    }
    posix_spawn_file_actions_init(&actions[c]);
    posix_spawn_file_actions_addopen(&actions[c], 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions[c], pipes[c][1], 1);
    if (save != nullptr) copies[c].saved = static_cast<char*>(malloc(kMaxSaved));
  }

  const long long start = Now();
  for (long c = 0; c < count; ++c) {
    const int rc = posix_spawnp(&copies[c].pid, command[0], &actions[c], nullptr, command, environ);
    if (rc != 0) {
      fprintf(stderr, "proc_timer: cannot start %s: %s\n", command[0], strerror(rc));
      return 2;
    }
    close(pipes[c][1]);
    copies[c].out = pipes[c][0];
  }

  pollfd polls[kMaxCopies];
  long open_pipes = count;
  char chunk[4096];
  while (open_pipes > 0) {
    int n = 0;
    int owner[kMaxCopies];
    for (long c = 0; c < count; ++c) {
      if (copies[c].out < 0) continue;
      polls[n] = pollfd{copies[c].out, POLLIN, 0};
      owner[n++] = static_cast<int>(c);
    }
    if (poll(polls, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      perror("proc_timer: poll");
      return 2;
    }
    for (int p = 0; p < n; ++p) {
      if (polls[p].revents == 0) continue;
      Copy& copy = copies[owner[p]];
      const ssize_t got = read(copy.out, chunk, sizeof chunk);
      const long long now = Now();
      if (got > 0) {
        if (copy.saved != nullptr && copy.bytes < kMaxSaved) {
          const size_t room = kMaxSaved - copy.bytes;
          memcpy(copy.saved + copy.bytes, chunk, static_cast<size_t>(got) < room ? got : room);
        }
        copy.bytes += static_cast<size_t>(got);
        if (copy.answer_ns < 0 && answer_bytes >= 0 &&
            static_cast<long long>(copy.bytes) >= answer_bytes) {
          copy.answer_ns = now - start;
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (copy.answer_ns < 0) copy.answer_ns = now - start;  // short or no answer: its end
        close(copy.out);
        copy.out = -1;
        --open_pipes;
      }
    }
  }

  for (long left = count; left > 0;) {
    int status = 0;
    rusage usage{};
    const pid_t pid = wait4(-1, &status, 0, &usage);
    if (pid < 0) {
      if (errno == EINTR) continue;
      perror("proc_timer: wait4");
      return 2;
    }
    const long long now = Now();
    for (long c = 0; c < count; ++c) {
      if (copies[c].pid != pid) continue;
      copies[c].exit_ns = now - start;
      copies[c].status = status;
      copies[c].usage = usage;
      --left;
    }
  }

  for (long c = 0; c < count; ++c) {
    const Copy& copy = copies[c];
    const int code =
        WIFEXITED(copy.status) ? WEXITSTATUS(copy.status) : 128 + WTERMSIG(copy.status);
    printf("{\"copy\": %ld, \"answer_ns\": %lld, \"exit_ns\": %lld, \"user_us\": %lld, "
           "\"sys_us\": %lld, \"maxrss_kb\": %ld, \"minflt\": %ld, \"exit_code\": %d, "
           "\"bytes\": %zu}\n",
           c, copy.answer_ns, copy.exit_ns, Micros(copy.usage.ru_utime),
           Micros(copy.usage.ru_stime), copy.usage.ru_maxrss, copy.usage.ru_minflt, code,
           copy.bytes);
    if (save != nullptr) {
      char name[4096];
      snprintf(name, sizeof name, "%s.%ld", save, c);
      FILE* file = fopen(name, "wb");
      if (file == nullptr) {
        fprintf(stderr, "proc_timer: cannot write %s\n", name);
        return 2;
      }
      fwrite(copy.saved, 1, copy.bytes < kMaxSaved ? copy.bytes : kMaxSaved, file);
      fclose(file);
    }
  }
  return 0;
}

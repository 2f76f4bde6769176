// quillmede: one scan of an S7 PLC for a network-monitoring server.
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "report/fatal.h"
#include "report/sink.h"
#include "run/driver.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "run/usage.h"

namespace {

#ifdef _WIN32
// The ANSI form, like every other text of the program; a drive root keeps
// its separator ("C:\\").
std::string CurrentDirectory() {
  DWORD size = ::GetCurrentDirectoryA(0, nullptr);
  for (;;) {
    if (size == 0) {
      throw qm::FatalError("cannot read the current directory: error " +
                           std::to_string(::GetLastError()));
    }
    std::string buffer(size, '\0');
    const DWORD length = ::GetCurrentDirectoryA(size, &buffer[0]);
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    size = length;  // changed between the two calls
  }
}
#else
std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw qm::FatalError(std::string("cannot read the current directory: ") +
                                              std::strerror(errno));
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Before anything is written: the answer carries its own CR LF, which a
  // text-mode stdout would turn into CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Only for a person at a console; any other first word names a profile.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(qm::UsageText().c_str(), stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(qm::VersionText(QM_SNAP7_VERSION).c_str(), stdout);
    return 0;
  }
  try {
    const auto flavour = qm::ChooseFlavour(std::getenv("QUILLMEDE_FLAVOUR"));
    if (!flavour) {
      return qm::ReportFatal(stderr,
                             "QUILLMEDE_FLAVOUR must be one of Varnoke, Tulbrek, Mirdane, "
                             "Quastelo, Fennick");
    }
    qm::RunState rs;
    qm::FileSink out(stdout);
    rs.Out = &out;
    const std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    qm::StartUp(rs, params, CurrentDirectory(), *flavour);
    const int code = qm::RunScan(rs);
    if (!out.Flush()) throw qm::FatalError("cannot write the answer to standard output");
    return code;
  } catch (const std::exception& fault) {
    return qm::ReportFatal(stderr, fault.what());
  } catch (...) {
    return qm::ReportFatal(stderr, "unexpected fault");
  }
}

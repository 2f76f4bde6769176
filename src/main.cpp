// quillmede: one scan of an S7 PLC for a network-monitoring server.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "report/fatal.h"
#include "run/driver.h"
#include "run/run_state.h"
#include "run/startup.h"

namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw qm::FatalError(std::string("cannot read the current directory: ") +
                                              std::strerror(errno));
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    const auto flavour = qm::ChooseFlavour(std::getenv("QUILLMEDE_FLAVOUR"));
    if (!flavour) {
      return qm::ReportFatal(std::cerr,
                             "QUILLMEDE_FLAVOUR must be one of Varnoke, Tulbrek, Mirdane, "
                             "Quastelo, Fennick");
    }
    qm::RunState rs;
    rs.Out = &std::cout;
    const std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    qm::StartUp(rs, params, CurrentDirectory(), *flavour);
    const int code = qm::RunScan(rs);
    std::cout.flush();
    if (!std::cout) throw qm::FatalError("cannot write the answer to standard output");
    return code;
  } catch (const std::exception& fault) {
    return qm::ReportFatal(std::cerr, fault.what());
  } catch (...) {
    return qm::ReportFatal(std::cerr, "unexpected fault");
  }
}

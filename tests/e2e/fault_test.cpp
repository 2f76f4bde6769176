// The real sensor against a PLC that misbehaves on purpose: every fault ends
// in a complete answer in the run's flavour, exit code 0, within a time that
// the library's timeouts and the sensor's own waits bound.
//
// Times on these paths, all on loopback (docs/faults.md has the table):
//   kConnectTimeout  the library's wait for the TCP handshake (750 ms)
//   kRecvTimeout     the library's wait for an answer to one request (3000 ms)
//   kRetryWait       the sensor's wait before its one connection retry (2000 ms)
// A row names the waits its path takes; the run must last at least that long
// and less than that plus kSlack, which is shorter than any timeout or wait,
// so that one more of them, or a hang, fails the row.
#include <gtest/gtest.h>

#include "answers.h"
#include "harness.h"

namespace qm::e2e {
namespace {

using answers::Lines;
using answers::XmlAnswer;
using answers::XmlChannel;
using answers::XmlErrorAnswer;

using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{750};
constexpr milliseconds kRecvTimeout{3000};
constexpr milliseconds kRetryWait{2000};
constexpr milliseconds kSlack{1000};

const std::string kReset = "SPS ISO : An error occurred during recv TCP : Connection reset by peer";
const std::string kTimedOut = "SPS ISO : An error occurred during recv TCP : Connection timed out";

// Inputs: REAL 22.5, DInt 42; outputs: REAL 50; flags: DInt 12345.
const char kSimData[] =
    "ED0: 41 B4 00 00  00 00 00 2A\n"
    "AD0: 42 48 00 00\n"
    "MD0: 00 00 30 39\n";

std::string Profile(const SimServer& sim, const std::string& type) {
  return "IP-Addr....: " + sim.address() + "\n" +
         "SPS-Rack...: 0\n"
         "SPS-Slot...: 2\n"
         "SPS-Type...: " + type + "\n" +
         "SPS-Port...: " + std::to_string(sim.port()) + "\n" +
         "SPS-Local..: 02.00\n"
         "SPS-Remote.: 20.00\n"
         "Description: Boiler house\n"
         "* ED0: Flow;l/h;Real\n"
         "* ED4: Starts\n"
         "* AD0: Valve;%;Real\n"
         "* MD0: Cycles\n";
}

std::string Answer(const std::string& channels, const std::string& summary) {
  return XmlAnswer(channels, "(SPS) Boiler house: " + summary);
}

struct Row {
  const char* what;
  std::vector<std::string> faults;  // s7sim options
  const char* plc_type;
  const char* area;
  std::string out;
  std::string trace_has;            // with normalised time stamps
  milliseconds waits;               // timeouts and waits the path takes
};

void CheckRow(const Row& row) {
  SCOPED_TRACE(row.what);
  SimServer sim(SimFaults{row.faults}, kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim, row.plc_type));
  const RunResult run =
      RunProgram(QuillmedePath(), {"Profiler.Prf", row.area}, dir.path(),
                 {{"QUILLMEDE_FLAVOUR", "Varnoke"}}, row.waits + std::chrono::seconds(10));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, row.out);
  EXPECT_TRUE(IsWellFormedXml(run.out));
  EXPECT_GE(run.wall, row.waits);
  EXPECT_LT(run.wall, row.waits + kSlack);

  // The run went on to its normal end, whatever failed before.
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  EXPECT_NE(trace.find(row.trace_has), std::string::npos) << trace;
  const std::string end = "HH:MM:SS SPS Ending Connection...\r\n";
  EXPECT_EQ(trace.substr(trace.size() - std::min(trace.size(), end.size())), end) << trace;
}

TEST(PlcFaults, EveryFaultEndsInACompleteAnswerInBoundedTime) {
  const std::string inputs =
      XmlChannel("ED0: Flow", "l/h", "22.5") + XmlChannel("ED4: Starts", "DInt", "42");
  const Row rows[] = {
      {"connections refused: one retry", {"--fault", "refuse"}, "S7-300", "Input,Strt=0,No=2",
       XmlErrorAnswer("Unit Connection: SPS TCP : Connection refused"),
       "HH:MM:SS SPS Connection failed - Retry\r\n"
       "HH:MM:SS SPS Unit Connection --> SPS TCP : Connection refused\r\n",
       kRetryWait},
      // The library sees a connection close only before it starts to wait
      // for an answer, and the PLC closes while it waits.
      {"connection closed on the read request", {"--fault", "close-on-read"}, "S7-300",
       "Input,Strt=0,No=2", XmlErrorAnswer("Multiread Vars: " + kTimedOut),
       "HH:MM:SS VAR xFrm=0,xCnt=8,xTyp=Input\r\nHH:MM:SS SPS Multiread Vars --> " + kTimedOut +
           "\r\nHH:MM:SS SPS Ending Connection...\r\n",
       kRecvTimeout},
      // The PLC goes while the clock request waits for its answer: that
      // failure is not examined and leaves the clock at zero; the read then
      // finds the link gone at once.
      {"PLC stops after the setup", {"--fault", "stop-mid-scan"}, "S7-300", "Input,Strt=0,No=2",
       XmlErrorAnswer("Multiread Vars: " + kReset),
       "HH:MM:SS PDU Date/Time: 30.12.99 00:00\r\n", kRecvTimeout},
      // Connection request, setup, clock and read each wait once.
      {"every request answered late", {"--delay", "300"}, "S7-300", "Input,Strt=0,No=2",
       Answer(inputs, "DWord-Values for Input"), "HH:MM:SS SPS Multiread Vars: OK\r\n",
       milliseconds{4 * 300}},
      {"inputs refused", {"--fail-area", "PE"}, "S7-300", "Input,Strt=0,No=2",
       Answer("", "DWord-Values for Input"),
       "HH:MM:SS DMP Input-Bytes...\r\nHH:MM:SS DMP No Data...\r\n", milliseconds{0}},
      {"outputs refused in an overview", {"--fail-area", "PA"}, "S7-300", "OverView,Group=0",
       Answer(XmlChannel("ED0: Flow", "l/h", "22.5") + XmlChannel("MD0: Cycles", "DInt", "12345"),
              "SPS-DWords for OverView"),
       "HH:MM:SS DMP Output-Bytes...\r\nHH:MM:SS DMP No Data...\r\n", milliseconds{0}},
      {"timers and counters refused: not looked at", {"--fail-area", "TM", "--fail-area", "CT"},
       "S7-300", "Input,Strt=0,No=2", Answer(inputs, "DWord-Values for Input"),
       "HH:MM:SS SPS Multiread Vars: OK\r\n", milliseconds{0}},
      // 1024 bytes for 8 asked: only the 8 are shown, nothing is written
      // past the buffers.
      {"more bytes than asked", {"--fault", "long-answer"}, "S7-300", "Input,Strt=0,No=2",
       Answer(XmlChannel("ED0: Flow", "l/h", "-6.259E18") +
                  XmlChannel("ED4: Starts", "DInt", "-559038737"),
              "DWord-Values for Input"),
       "HH:MM:SS DMP DE AD BE EF DE AD BE EF  .. .. .. .. .. ..\r\n", milliseconds{0}},
  };
  for (const Row& row : rows) CheckRow(row);
}

// Apart from the rest: each row waits out the library's timeouts.
TEST(PlcFaults, APlcThatNeverAnswersCostsTheLibraryTimeouts) {
  const std::string timed_out = "Unit Connection: " + kTimedOut;
  const Row rows[] = {
      {"S7: no answer to the TCP handshake", {"--fault", "unreachable"}, "S7-300",
       "Input,Strt=0,No=2", XmlErrorAnswer("Unit Connection: SPS TCP : Unreachable peer"),
       "HH:MM:SS SPS Connection failed - Retry\r\n", 2 * kConnectTimeout + kRetryWait},
      {"S7: both attempts time out", {"--fault", "silent"}, "S7-300", "Input,Strt=0,No=2",
       XmlErrorAnswer(timed_out), "HH:MM:SS SPS Connection failed - Retry\r\n",
       2 * kRecvTimeout + kRetryWait},
      {"LOGO!: no retry", {"--fault", "silent"}, "LOGO!", "Input,Strt=0,No=2",
       XmlErrorAnswer(timed_out), "HH:MM:SS SPS Unit Connection --> SPS ISO : ", kRecvTimeout},
  };
  for (const Row& row : rows) CheckRow(row);
}

TEST(FaultSimulator, RefusesFaultOptionsItCannotServe) {
  struct Case {
    std::vector<std::string> args;
    std::string err_line;
  } cases[] = {
      {{"--fault", "slow"},
       "s7sim: unknown fault \"slow\"; one of refuse, unreachable, silent, close-on-read, "
       "stop-mid-scan, long-answer"},
      {{"--fault", "refuse", "--fault", "silent"}, "s7sim: --fault may be given once"},
      {{"--delay", "60001"}, "s7sim: --delay \"60001\" is not a number from 0 to 60000"},
      {{"--delay", "-1"}, "s7sim: --delay \"-1\" is not a number from 0 to 60000"},
      {{"--fail-area", "pe"}, "s7sim: unknown area \"pe\"; one of PE, PA, MK, TM, CT, DB"},
      {{"--fault", "silent", "--delay", "5"},
       "s7sim: --fault silent serves nothing: no --delay or --fail-area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_line);
    std::vector<std::string> args = {"--port", std::to_string(FreeLoopbackPort())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunProgram(S7SimPath(), args, "", {}, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err_line + "\n");
  }
}

}  // namespace
}  // namespace qm::e2e

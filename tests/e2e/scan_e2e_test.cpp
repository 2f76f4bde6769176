// The real sensor, run as the monitoring server runs it, against the
// simulated PLC on a loopback port of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>

#include "answers.h"
#include "harness.h"

namespace qm::e2e {
namespace {

using answers::Lines;

using std::chrono::milliseconds;

// Input bytes: REAL 22.5, DInt 42, BCD 1234, REAL -100, then 41 20 00 00.
const char kSimData[] =
    "ED0: 41 B4 00 00  00 00 00 2A  00 00 12 34  C2 C8 00 00\n"
    "ED16: 41 20 00 00\n"
    "AD4: 00 00 04 D2\n"
    "MD4: 00 12 34 56\n"
    "DB10.DBD8: 3F C0 00 00  FF FF FF FE\n";

// Builds a profile aimed at the simulator's own address and port, with rack 0, slot 2, the
// description used in every summary line, and channels at ED0, ED4, ED8, AD4, MD4, DB10.DBD8 and
// DB10.DBD12. A channel line is "Name;unit;type" or a bare name, and the tests show a bare name
// answering as DInt with no unit. `extra` goes after the channel lines and `type` fills the type
// line.
std::string Profile(const SimServer& sim, const std::string& extra = "",
                    const std::string& type = "S7-300") {
  // The SPS-Profile line names Boiler.prf, and the traced scan writes that name, not the file name
  // Profiler.Prf, in its Params trace line.
  return "IP-Addr....: " + sim.address() + "\n" +
         "SPS-Rack...: 0\n"
         "SPS-Slot...: 2\n"
         "SPS-Type...: " + type + "\n" +
         "SPS-Port...: " + std::to_string(sim.port()) + "\n" +
         "SPS-Profile: Boiler.prf\n"
         "Description: Boiler house\n"
         "* ED0: Flow;l/h;Real\n"
         "* ED4: Starts\n"
         "* ED8: Level;mm;Bcd\n"
         "* AD4: Valve setpoint\n"
         "* MD4: Counter;pcs;Bcd\n"
         "* DB10.DBD8: Speed;rpm;Real\n"
         "* DB10.DBD12: Delta\n" +
         extra;
}

// A traced run: the profile is named "Profiler.Prf", which writes the trace
// and leaves out the final wait.
RunResult Scan(const TempDir& dir, const std::vector<std::string>& args,
               const std::string& flavour = "Varnoke") {
  // Runs the sensor with the temporary directory as working directory and the flavour variable
  // set. The flavour picks the answer form, and Varnoke gives the XML document. The result holds
  // the exit code, both streams and the wall time.
  return RunProgram(QuillmedePath(), args, dir.path(), {{"QUILLMEDE_FLAVOUR", flavour}});
}

TEST(EndToEnd, AnswersWithoutAPlc) {
  TempDir dir;
  dir.WriteFile("Empty.prf", "");
  dir.WriteFile("Logo.prf", "IP-Addr....: 192.0.2.1\nSPS-Type...: LOGO!\n");
  // The rack line ends in a blank, and the run refuses "0 " as a number rather than trimming it.
  dir.WriteFile("Rack.prf", "IP-Addr....: 192.0.2.1\nSPS-Rack...: 0 \nSPS-Slot...: 2\n");
  // Error 1006 joins the working directory, a slash and the argument as they are, with no
  // normalising, so ".." shows as base + "..".
  const std::string base = dir.path() + "/";
  auto missing = [](const std::string& path) {
    return Lines({"<Prtg>", "", "<Error>1</Error>",
                  "<Text>Error 1006: Profile " + path + " missing...</Text>", "", "</Prtg>"});
  };
  const std::string invalid =
      Lines({"<Prtg>", "", "<Error>1</Error>",
             "<Text>Error 1007: Profile Parameters invalid...</Text>", "", "</Prtg>"});
  // Both streams are compared exactly, so an empty string means that stream must stay empty. In
  // the start-offset row the command-line fault wins over the empty profile that gives Error 1007
  // in an earlier row. There Strt comes last, and its value arrives as "0 ", carrying the blank
  // that also trails the area in the trace's xPrx line.
  struct Row {
    const char* what;
    std::vector<std::string> args;
    EnvChanges env;
    int exit_code;
    std::string out;
    std::string err;
  } rows[] = {
      {"no parameters", {}, {}, 0, missing(base), ""},
      {"missing profile", {"Nope.prf", "Input,Strt=0,No=1"}, {}, 0, missing(base + "Nope.prf"), ""},
      {"path outside the directory", {"../etc/passwd", "Input"}, {}, 0,
       missing(base + "../etc/passwd"), ""},
      {"dot dot", {".."}, {}, 0, missing(base + ".."), ""},
      {"a directory is no profile", {"."}, {}, 0, missing(base + "."), ""},
      {"line flavour keeps the bare message", {"Nope.prf"}, {{"QUILLMEDE_FLAVOUR", "Fennick"}},
       0, Lines({"Error 1006: Profile " + base + "Nope.prf missing..."}).substr(0), ""},
      {"empty profile", {"Empty.prf", "Input,Strt=0,No=1"}, {}, 0, invalid, ""},
      {"LOGO! without rack and slot", {"Logo.prf", "Input,Strt=0,No=1"}, {}, 0, invalid, ""},
      {"rack with a trailing blank", {"Rack.prf", "Input,Strt=0,No=1"}, {}, 1, "",
       "quillmede: Rack.prf: rack \"0 \" is not a number\n"},
      {"start offset runs into the blank", {"Empty.prf", "Input,No=4,Strt=0"}, {}, 1, "",
       "quillmede: command line: start offset \"0 \" is not a number\n"},
      {"unknown flavour", {"Nope.prf"}, {{"QUILLMEDE_FLAVOUR", "Prtg"}}, 1, "",
       "quillmede: QUILLMEDE_FLAVOUR must be one of Varnoke, Tulbrek, Mirdane, Quastelo, "
       "Fennick\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EnvChanges env = row.env;
    // Rows without a flavour of their own get a nullopt entry and expect the default answer form.
    // emplace leaves a row's own value in place.
    env.emplace("QUILLMEDE_FLAVOUR", std::nullopt);
    const RunResult run = RunProgram(QuillmedePath(), row.args, dir.path(), env);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    // Early answers end at once: no final wait.
    EXPECT_LT(run.wall, milliseconds(1500));
  }
  // No row names Profiler.Prf, the profile that turns tracing on, so no trace file may appear.
  EXPECT_FALSE(dir.Exists("Profiler.Trc"));
}

// /bin/sh starts the sensor with stdout sent to /dev/full, where every write fails. "$0" is the
// sensor path, given as the first argument after the script. A missing profile would otherwise
// answer with exit 0.
TEST(EndToEnd, AnswerThatCannotBeWrittenIsAFault) {
  TempDir dir;
  const RunResult run = RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" Nope.prf >/dev/full", QuillmedePath()}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillmede: cannot write the answer to standard output\n");
}

TEST(EndToEnd, TraceFileThatCannotBeCreated) {
  TempDir dir;
  dir.WriteFile("Profiler.Prf", "IP-Addr....: 192.0.2.1\nSPS-Rack...: 0\nSPS-Slot...: 2\n");
  // A directory already sits where the trace file would be created, so the traced run cannot open
  // it.
  ASSERT_EQ(mkdir(dir.Path("Profiler.Trc").c_str(), 0755), 0);
  const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=1"});
  EXPECT_EQ(run.exit_code, 0);
  // The failure is the only thing on stdout, one CR LF line, and the exit code stays 0.
  EXPECT_EQ(run.out, "* Trace-File failed...\r\n");
  EXPECT_EQ(run.err, "");
  // The run does not end at once after the failure; it still takes at least a second.
  EXPECT_GE(run.wall, milliseconds(1000));
}

// The same two channels appear in every flavour. Varnoke, Tulbrek and Mirdane share one XML
// document, Quastelo writes a Message and a Statistic line per channel, and Fennick writes one
// ConText line. Both line flavours end with the summary and an empty line.
TEST(EndToEnd, CompleteAnswersInEveryFlavour) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  const std::string xml =
      Lines({"", "<Prtg>", "", "<Result><Channel>ED0: Flow</Channel>", "<Unit>Custom</Unit>",
             "<CustomUnit>l/h</CustomUnit>", "<Value>22.5</Value></Result>", "",
             "<Result><Channel>ED4: Starts</Channel>", "<Unit>Custom</Unit>",
             "<CustomUnit>DInt</CustomUnit>", "<Value>42</Value></Result>", "",
             "<Text>(SPS) Boiler house: DWord-Values for Input</Text>", "", "</Prtg>", ""});
  const std::string summary = "# (SPS) Boiler house: DWord-Values for Input\r\n\r\n";
  struct Row {
    const char* flavour;
    std::string out;
  } rows[] = {
      {"Varnoke", xml},
      {"Tulbrek", xml},
      {"Mirdane", xml},
      {"Quastelo", Lines({"Message.ED0: Flow: ED0: Flow (l/h)", "Statistic.ED0: Flow: 22.5", "",
                          "Message.ED4: Starts: ED4: Starts (DInt)",
                          "Statistic.ED4: Starts: 42", ""}) +
                       summary},
      {"Fennick", Lines({"ConText.ED0__Flow 22.5, <ED0: Flow (l/h)>",
                         "ConText.ED4__Starts 42, <ED4: Starts (DInt)>"}) +
                      summary},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flavour);
    const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=2"}, row.flavour);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, "");
  }
}

// Three DWords from offset 0 give xCnt=12 bytes. The two arguments after the area appear in no
// trace line, and every trace line from start to end is pinned in order.
TEST(EndToEnd, TracedScanWritesTheWholeVocabularyInOrder) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  const RunResult run =
      Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=3,Trace", "#nightly", "(Parameters)"});
  ASSERT_EQ(run.exit_code, 0);
  // Time stamps become HH:MM:SS, as the expected lines show, so only the clock line still varies.
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  const std::string port = std::to_string(sim.port());
  // The clock line carries the simulator's clock; check its form, then pin it.
  const std::regex clock("PDU Date/Time: \\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d\r\n");
  EXPECT_TRUE(std::regex_search(trace, clock)) << trace;
  EXPECT_EQ(std::regex_replace(trace, clock, "PDU Date/Time: (clock)\r\n"),
            Lines({"HH:MM:SS ZAN Quillmede Ver 3.2 / 18.01.22",
                   "HH:MM:SS ZAN Params: Boiler.prf Input,Strt=0,No=3,Trace",
                   "HH:MM:SS ZAN IP=127.0.0.1:" + port + ",SPS=S7-300",
                   "HH:MM:SS SPS Starting Connection...", "HH:MM:SS SPS Connection-Type: PG",
                   "HH:MM:SS SPS Unit Connection: OK",
                   "HH:MM:SS SPS Connected: 127.0.0.1 Rack=0, Slot=2",
                   "HH:MM:SS PDU Requested = 480", "HH:MM:SS PDU Negotiated = 480",
                   "HH:MM:SS PDU Date/Time: (clock)",
                   "HH:MM:SS VAR xPrx=Input,Strt=0,No=3,Trace ",
                   "HH:MM:SS VAR xFrm=0,xCnt=12,xTyp=Input", "HH:MM:SS SPS Multiread Vars: OK",
                   "HH:MM:SS DMP Input-Bytes...",
                   "HH:MM:SS DMP 41 B4 00 00 00 00 00 2A 00 00 12 34  .. ..",
                   "HH:MM:SS ->00001234", "HH:MM:SS SPS Ending Connection..."}));
  // Only the ED8 channel is checked: its Bcd type gives 1234 with the profile's unit mm.
  EXPECT_NE(run.out.find("<Result><Channel>ED8: Level</Channel>\r\n<Unit>Custom</Unit>\r\n"
                         "<CustomUnit>mm</CustomUnit>\r\n<Value>1234</Value></Result>"),
            std::string::npos)
      << run.out;
}

// One Fennick run per row in the same directory, with the trace read once after all rows. OverView
// with Group=4 answers the named ED4, AD4 and MD4 channels. Merkers with No=4 answers only MD4 and
// MD8, because flag reads are cut to eight bytes.
TEST(EndToEnd, AreasGroupModeAndDataBlocks) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  struct Row {
    const char* area;
    std::string out;
  } rows[] = {
      // An unnamed DWord decodes as DInt under its bare label; in group
      // mode the names start at the group offset.
      {"Input,Strt=12,No=2",
       Lines({"ConText.ED12__ -1027080192, <ED12:  (DInt)>", "ConText.ED16__ 1092616192, <ED16:  (DInt)>",
              "# (SPS) Boiler house: DWord-Values for Input", ""})},
      {"Input,Strt=12,No=2,Real",
       Lines({"ConText.ED12__ -100, <ED12:  (Real)>", "ConText.ED16__ 10, <ED16:  (Real)>",
              "# (SPS) Boiler house: DWord-Values for Input", ""})},
      {"OverView,Group=4",
       Lines({"ConText.ED4__Starts 42, <ED4: Starts (DInt)>",
              "ConText.AD4__Valve_setpoint 1234, <AD4: Valve setpoint (DInt)>",
              "ConText.MD4__Counter 123456, <MD4: Counter (pcs)>",
              "# (SPS) Boiler house: SPS-DWords for OverView", ""})},
      {"Merkers,Strt=4,No=4",
       Lines({"ConText.MD4__Counter 123456, <MD4: Counter (pcs)>",
              "ConText.MD8__ 0, <MD8:  (DInt)>", "# (SPS) Boiler house: DWord-Values for Merker",
              ""})},
      {"DBase=10,Strt=8,No=2",
       Lines({"ConText.DB10.DBD8__Speed 1.5, <DB10.DBD8: Speed (rpm)>",
              "ConText.DB10.DBD12__Delta -2, <DB10.DBD12: Delta (DInt)>",
              "# (SPS) Boiler house: DWord-Values for DBase=10", ""})},
      // A block the PLC does not have: no data, no channel, but no error either.
      {"DBase=11,Strt=0,No=2", Lines({"# (SPS) Boiler house: DWord-Values for DBase=11", ""})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area);
    const RunResult run = Scan(dir, {"Profiler.Prf", row.area}, "Fennick");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, row.out);
  }
  const std::string trace = dir.ReadFile("Profiler.Trc");
  EXPECT_NE(trace.find(" DMP DBase-Bytes...\r\n"), std::string::npos);
  EXPECT_NE(trace.find(" DMP No Data...\r\n"), std::string::npos);
}

// Four flag DWords from 0 become two channels. The trace shows the warning and xCnt=8 instead of
// 16. MD0 has no profile entry, so its lines carry an empty name.
TEST(EndToEnd, FlagReadIsCutToTwoDWordsWithAWarning) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  const RunResult run = Scan(dir, {"Profiler.Prf", "Merker,Strt=0,No=4"}, "Quastelo");
  EXPECT_EQ(run.out, Lines({"Message.MD0: : MD0:  (DInt)", "Statistic.MD0: : 0", "",
                            "Message.MD4: Counter: MD4: Counter (pcs)",
                            "Statistic.MD4: Counter: 123456", "",
                            "# (SPS) Boiler house: DWord-Values for Merker", ""}));
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  EXPECT_NE(trace.find("HH:MM:SS Wrn Maximal 8 Bytes for Merkers supported !\r\n"
                       "HH:MM:SS VAR xPrx=Merker,Strt=0,No=4 \r\n"
                       "HH:MM:SS VAR xFrm=0,xCnt=8,xTyp=Merker\r\n"),
            std::string::npos)
      << trace;
}

// Deferred reserves a port without listening, so every connect is refused. The text after "SPS TCP
// :" comes from the client library, hence the regular expression. The trace shows one retry and no
// multi-read, and the connection is still ended.
TEST(EndToEnd, NoPlcListeningReportsTheLibraryTextAfterOneRetry) {
  SimServer sim(SimServer::Deferred{});  // the port stays closed
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=2"});
  EXPECT_EQ(run.exit_code, 0);
  const std::regex answer(
      "\r\n<Prtg>\r\n<Error>1</Error>\r\n<Text>Unit Connection: SPS TCP : [^<\r\n]+</Text>"
      "\r\n\r\n\r\n</Prtg>\r\n\r\n");
  EXPECT_TRUE(std::regex_match(run.out, answer)) << run.out;
  EXPECT_GE(run.wall, milliseconds(2000));  // the one retry waits 2000 ms
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  EXPECT_NE(trace.find("HH:MM:SS SPS Connection-Type: PG\r\n"
                       "HH:MM:SS SPS Connection failed - Retry\r\n"
                       "HH:MM:SS SPS Unit Connection --> SPS TCP : "),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("Multiread"), std::string::npos);
  EXPECT_NE(trace.find("SPS Ending Connection...\r\n"), std::string::npos);
}

// The simulator starts listening one second into the run, inside the two-second retry wait, so the
// retry connects. The thread is joined before the checks and before sim is destroyed, since it
// holds sim by reference.
TEST(EndToEnd, RetryReachesAPlcThatComesUpLate) {
  SimServer sim(SimServer::Deferred{}, kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim));
  std::thread late([&sim] {
    std::this_thread::sleep_for(milliseconds(1000));
    sim.Start();
  });
  const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=1"}, "Fennick");
  late.join();
  EXPECT_EQ(run.out, Lines({"ConText.ED0__Flow 22.5, <ED0: Flow (l/h)>",
                            "# (SPS) Boiler house: DWord-Values for Input", ""}));
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  EXPECT_NE(trace.find("HH:MM:SS SPS Connection failed - Retry\r\n"
                       "HH:MM:SS SPS Unit Connection: OK\r\n"),
            std::string::npos)
      << trace;
}

// With TSAP lines and the given type, the Connected line shows both TSAPs instead of rack and
// slot. The trace then has neither a connection-type line nor a clock line.
TEST(EndToEnd, LogoModuleByTsapsWithoutClock) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Profile(sim, "SPS-Local..: 02.00\nSPS-Remote.: 20.00\n", "LOGO!"));
  const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=0,No=1"}, "Fennick");
  EXPECT_EQ(run.out, Lines({"ConText.ED0__Flow 22.5, <ED0: Flow (l/h)>",
                            "# (SPS) Boiler house: DWord-Values for Input", ""}));
  const std::string trace = NormaliseTraceTimes(dir.ReadFile("Profiler.Trc"));
  EXPECT_NE(trace.find("HH:MM:SS SPS Unit Connection: OK\r\n"
                       "HH:MM:SS SPS Connected: 127.0.0.1, LTsap=02.00, RTsap=20.00\r\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("Connection-Type"), std::string::npos);
  EXPECT_EQ(trace.find("Date/Time"), std::string::npos);
}

// The profile is not Profiler.Prf, so no trace is written. Unlike traced runs, the complete answer
// is followed by a wait of at least two seconds.
TEST(EndToEnd, UntracedScanWaitsAfterItsCompleteAnswer) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Boiler.prf", Profile(sim));
  const RunResult run = Scan(dir, {"Boiler.prf", "Input,Strt=0,No=1"}, "Fennick");
  EXPECT_EQ(run.out, Lines({"ConText.ED0__Flow 22.5, <ED0: Flow (l/h)>",
                            "# (SPS) Boiler house: DWord-Values for Input", ""}));
  EXPECT_GE(run.wall, milliseconds(2000));
  EXPECT_FALSE(dir.Exists("Profiler.Trc"));
}

}  // namespace
}  // namespace qm::e2e

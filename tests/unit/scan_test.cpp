// Whole scans driven through the scripted fake of the client library: the
// cases a real server cannot produce on demand (retries, failing clock,
// faults inside a call, odd library texts) and the exact call sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "answers.h"
#include "fake_cli.h"
#include "report/fatal.h"
#include "report/sink.h"
#include "run/driver.h"
#include "run/startup.h"

namespace qm {
namespace {

using answers::Lines;

namespace fs = std::filesystem;

// The type written with blanks appears collapsed in the trace, and with no SPS-ConTyp or SPS-Port
// line the run uses connection type 1 and port 102.
const char kProfile[] =
    "IP-Addr....: 192.0.2.10\n"
    "SPS-Rack...: 0\n"
    "SPS-Slot...: 2\n"
    "SPS-Type...: S7 - 300\n"
    "SPS-Profile: Press3.prf\n"
    "Description: Press line 3\n"
    "* ED0: Temperature;bar;Real\n"
    "* ED4: Pieces\n"
    "* MD4: Counter;pcs;Bcd\n";

class Scan : public ::testing::Test {
 protected:
  // Every test starts from a reset fake and its own temporary directory; item 0 (inputs) and item
  // 2 (flags) get scripted bytes, the other items none.
  void SetUp() override {
    fake::Reset();
    char pattern[] = "/tmp/qm-scan-XXXXXX";
    dir_ = mkdtemp(pattern);
    fake::script().item_bytes[0] = {0x41, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A};
    fake::script().item_bytes[2] = {0x00, 0x00, 0x12, 0x34, 0x00, 0x12, 0x34, 0x56};
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Profile(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }

  int Run(const std::vector<std::string>& params, const std::string& flavour = "Varnoke") {
    rs_.Out = &out_;
    // A fixed clock makes every trace line start 07:03:01, and wait only records the milliseconds,
    // so retries and the final wait can be checked without sleeping.
    rs_.platform.now = [] { return TimeOfDay{7, 3, 1}; };
    rs_.platform.wait = [this](int ms) { waits_.push_back(ms); };
    rs_.platform.process_messages = [] {};
    // StartUp gets the parameter list, the directory the profiles are written to and the flavour;
    // RunScan's result is what Run returns.
    StartUp(rs_, params, dir_, flavour);
    return RunScan(rs_);
  }

  std::string Trace() const {
    // With no trace file the stream fails to open and the result is empty, which the parameter
    // test relies on.
    std::ifstream file(dir_ + "/Profiler.Trc", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Run always uses rs_ and out_, so tests needing a second run build their own RunState and
  // StringSink.
  std::string dir_;
  RunState rs_;
  StringSink out_;
  std::vector<int> waits_;
};

TEST_F(Scan, TracedInputScanWritesTheWholeAnswerTraceAndRequest) {
  Profile("Profiler.Prf", kProfile);
  ASSERT_EQ(Run({"Profiler.Prf", "Input,Strt=0,No=2", "#x"}), 0);

  // ED4 has no unit in the profile and gets CustomUnit DInt, while ED0 takes 'bar' from its name
  // line.
  EXPECT_EQ(out_.str(),
            Lines({"", "<Prtg>", "", "<Result><Channel>ED0: Temperature</Channel>",
                   "<Unit>Custom</Unit>", "<CustomUnit>bar</CustomUnit>",
                   "<Value>22.5</Value></Result>", "", "<Result><Channel>ED4: Pieces</Channel>",
                   "<Unit>Custom</Unit>", "<CustomUnit>DInt</CustomUnit>",
                   "<Value>42</Value></Result>", "",
                   "<Text>(SPS) Press line 3: DWord-Values for Input</Text>", "", "</Prtg>",
                   ""}));
  // The VAR lines repeat the area text and give start 0 and 8 bytes, four for each of the No=2
  // channels; only the input bytes are dumped.
  EXPECT_EQ(Trace(),
            Lines({"07:03:01 ZAN Quillmede Ver 3.2 / 18.01.22",
                   "07:03:01 ZAN Params: Press3.prf Input,Strt=0,No=2",
                   "07:03:01 ZAN IP=192.0.2.10,SPS=S7-300",
                   "07:03:01 SPS Starting Connection...", "07:03:01 SPS Connection-Type: PG",
                   "07:03:01 SPS Unit Connection: OK",
                   "07:03:01 SPS Connected: 192.0.2.10 Rack=0, Slot=2",
                   "07:03:01 PDU Requested = 480", "07:03:01 PDU Negotiated = 240",
                   "07:03:01 PDU Date/Time: 30.12.99 00:00",
                   "07:03:01 VAR xPrx=Input,Strt=0,No=2 ", "07:03:01 VAR xFrm=0,xCnt=8,xTyp=Input",
                   "07:03:01 SPS Multiread Vars: OK", "07:03:01 DMP Input-Bytes...",
                   "07:03:01 DMP 41 B4 00 00 00 00 00 2A  .. .. .. .. .. ..",
                   "07:03:01 SPS Ending Connection..."}));
  // Port 102 and type 1 are set before ConnectTo with rack 0 and slot 2; the clock is read before
  // the single read of six items, and Disconnect comes before Destroy.
  EXPECT_EQ(fake::record().calls,
            (std::vector<std::string>{"Create", "SetRemotePort 102", "SetConnectionType 1",
                                      "ConnectTo 192.0.2.10 0 2", "GetPlcDateTime",
                                      "ReadMultiVars 6", "Disconnect", "Destroy"}));
  // Six items in one request: inputs, outputs, flags, timer 0, counter 0, block.
  const auto& items = fake::record().items;
  ASSERT_EQ(items.size(), 6u);
  // Columns are Area, WordLen, DBNumber, Start and Amount, in the order compared below.
  const int expected[6][5] = {{0x81, 2, 0, 0, 8},     {0x82, 2, 0, 0, 8},
                              {0x83, 2, 0, 0, 8},     {0x1D, 0x1D, 0, 0, 1},
                              {0x1C, 0x1C, 0, 0, 1}, {0x84, 2, 0, 0, 8}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].Area, expected[i][0]);
    EXPECT_EQ(items[i].WordLen, expected[i][1]);
    EXPECT_EQ(items[i].DBNumber, expected[i][2]);
    EXPECT_EQ(items[i].Start, expected[i][3]);
    EXPECT_EQ(items[i].Amount, expected[i][4]);
  }
  EXPECT_TRUE(waits_.empty());  // a traced run does not wait at its end
}

TEST_F(Scan, ConnectionRetryIsDecidedByConnectedAndOnlyTheSecondCodeCounts) {
  struct Row {
    const char* what;
    std::deque<int> codes;
    std::deque<int> flags;
    std::string error;  // "" when connected
    std::vector<int> waits;  // the retry's, then the final one
  } rows[] = {
      {"connected at once", {0}, {1}, "", {2000}},
      {"first fails, second works", {7, 0}, {0, 1}, "", {2000, 2000}},
      {"first code 0 but not connected", {0, 5}, {0}, "Unit Connection: SPS TCP : refused",
       {2000, 2000}},
      {"both fail", {6, 5}, {0}, "Unit Connection: SPS TCP : refused", {2000, 2000}},
      {"negative codes", {-2, -3}, {0}, "Unit Connection: SPS Library Error (-1)",
       {2000, 2000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake::Reset();
    fake::script().connect_codes = row.codes;
    fake::script().connected_flags = row.flags;
    fake::script().error_text = " TCP : refused \r\n";
    RunState rs;
    StringSink out;
    std::vector<int> waits;
    rs.Out = &out;
    rs.platform.wait = [&](int ms) { waits.push_back(ms); };
    Profile("Press3.prf", kProfile);
    StartUp(rs, {"Press3.prf", "Input,Strt=0,No=1"}, dir_, "Varnoke");
    ASSERT_EQ(RunScan(rs), 0);
    // Only the second code decides the outcome: a first call returning 0 without the connected
    // flag still retries, and a retry waits 2000 ms before it, on top of the final 2000 ms wait of
    // every run here.
    const size_t connects = row.codes.size();
    size_t seen = 0;
    for (const std::string& call : fake::record().calls) seen += call.rfind("ConnectTo", 0) == 0;
    EXPECT_EQ(seen, connects == 1 ? 1u : 2u);
    if (row.error.empty()) {
      EXPECT_NE(out.str().find("<Text>(SPS) Press line 3: DWord-Values for Input</Text>"),
                std::string::npos);
    } else {
      // A failed connection gives head, error and tail with the library text trimmed of blanks and
      // CR LF and prefixed 'SPS', and no read is made.
      EXPECT_EQ(out.str(), Lines({"", "<Prtg>", "<Error>1</Error>",
                                  "<Text>" + row.error + "</Text>", "", "", "</Prtg>", ""}));
      EXPECT_EQ(fake::record().read_calls, 0);
    }
    EXPECT_EQ(waits, row.waits);
  }
}

TEST_F(Scan, FailingClockCallLeavesZeroWhileAFaultAbortsTheRun) {
  Profile("Profiler.Prf", kProfile);
  // A nonzero return code from the clock call is no fault: the trace shows the same date line as
  // the traced input scan and the answer carries no error.
  fake::script().clock_code = 0x02200000;
  ASSERT_EQ(Run({"Profiler.Prf", "Input,Strt=0,No=1"}), 0);
  EXPECT_NE(Trace().find("PDU Date/Time: 30.12.99 00:00\r\n"), std::string::npos);
  EXPECT_EQ(out_.str().find("<Error>"), std::string::npos);
}

TEST_F(Scan, FaultInTheClockReadEndsWithError1008InEveryForm) {
  for (const char* flavour : {"Varnoke", "Quastelo"}) {
    SCOPED_TRACE(flavour);
    fake::Reset();
    // A throw inside the clock call is caught: the run ends with error 1008 in the error-document
    // form, which in XML has no blank line before <Prtg>, yet still disconnects and destroys the
    // client, reads nothing and does not wait.
    fake::script().clock_throws = true;
    Profile("Profiler.Prf", kProfile);
    RunState rs;
    StringSink out;
    std::vector<int> waits;
    rs.Out = &out;
    rs.platform.now = [] { return TimeOfDay{23, 59, 59}; };
    rs.platform.wait = [&](int ms) { waits.push_back(ms); };
    StartUp(rs, {"Profiler.Prf", "Input,Strt=0,No=1"}, dir_, flavour);
    ASSERT_EQ(RunScan(rs), 0);
    if (std::string(flavour) == "Varnoke") {
      EXPECT_EQ(out.str(), Lines({"", "<Prtg>", "<Error>1</Error>",
                                  "<Text>Error 1008: SPS Date/Time failed...</Text>", "",
                                  "</Prtg>"}));
    } else {
      EXPECT_EQ(out.str(), Lines({"# Error: Error 1008: SPS Date/Time failed..."}));
    }
    const std::string trace = Trace();
    const std::string end = Lines({"23:59:59 SPS Error 1008: SPS Date/Time failed...",
                                   "23:59:59 SPS Ending Connection..."});
    ASSERT_GE(trace.size(), end.size());
    EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
    const auto& calls = fake::record().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "Disconnect");
    EXPECT_EQ(calls.back(), "Destroy");
    EXPECT_EQ(fake::record().read_calls, 0);
    EXPECT_TRUE(waits.empty());
  }
}

TEST_F(Scan, LogoConnectsByTsapsWithoutClockOrRetry) {
  Profile("Logo.prf",
          "IP-Addr....: 192.0.2.20\nSPS-Rack...: 0\nSPS-Slot...: 1\nSPS-Type...: LOGO!\n"
          "SPS-Local..: 02.00\nSPS-Remote.: 20-00\nSPS-Port...: 10502\n"
          "Description: Pump house\n");
  // A 'LOGO!' profile uses SetConnectionParams and Connect in place of the rack and slot path,
  // with no clock read and a single connect; the TSAP texts '02.00' and '20-00' become 512 and
  // 8192, i.e. 0x0200 and 0x2000, the port comes from SPS-Port, and the unnamed MD4 still gets a
  // channel.
  ASSERT_EQ(Run({"Logo.prf", "Merker,Strt=0,No=2"}), 0);
  EXPECT_EQ(fake::record().calls,
            (std::vector<std::string>{"Create", "SetRemotePort 10502",
                                      "SetConnectionParams 192.0.2.20 512 8192", "Connect",
                                      "ReadMultiVars 6", "Disconnect", "Destroy"}));
  EXPECT_NE(out_.str().find("<Result><Channel>MD4: </Channel>"), std::string::npos);
}

TEST_F(Scan, FailedReadReportsOnceAndFailedItemShowsNoData) {
  Profile("Profiler.Prf", kProfile);
  fake::script().read_code = -1;
  // A failed read reports its library error once, between head and tail, and nothing is dumped to
  // the trace.
  ASSERT_EQ(Run({"Profiler.Prf", "Input,Strt=0,No=2"}), 0);
  EXPECT_EQ(out_.str(), Lines({"", "<Prtg>", "<Error>1</Error>",
                               "<Text>Multiread Vars: SPS Library Error (-1)</Text>", "", "",
                               "</Prtg>", ""}));
  EXPECT_EQ(Trace().find("DMP"), std::string::npos);

  // One item failing: its block shows no data, nothing is reported.
  fake::Reset();
  // Item 0 failing makes the inputs dump 'No Data' and drops ED4 Pieces from the answer, while the
  // unnamed AD4 still shows with value 0 and unit DInt.
  fake::script().item_results[0] = 0x00A00000;
  fake::script().item_bytes[2] = {0x00, 0x12, 0x34, 0x56};
  RunState rs;
  StringSink out;
  rs.Out = &out;
  rs.platform.now = [] { return TimeOfDay{7, 3, 1}; };
  rs.platform.wait = [](int) {};
  StartUp(rs, {"Profiler.Prf", "OverView,Group=4"}, dir_, "Fennick");
  ASSERT_EQ(RunScan(rs), 0);
  EXPECT_EQ(out.str(), Lines({"ConText.AD4__ 0, <AD4:  (DInt)>",
                              "ConText.MD4__Counter 123456, <MD4: Counter (pcs)>",
                              "# (SPS) Press line 3: SPS-DWords for OverView", ""}));
  EXPECT_NE(Trace().find("DMP Input-Bytes...\r\n07:03:01 DMP No Data...\r\n"),
            std::string::npos);
}

TEST_F(Scan, CountsBeyondOneBufferAndBelowZeroStayInBounds) {
  struct Row {
    const char* area;
    int amount;      // bytes asked of the inputs item
    int channels;
  } rows[] = {{"Input,Strt=0,No=32", 128, 32},
              {"Input,Strt=0,No=50", 128, 32},
              {"Input,Strt=0,No=-2", 0, 0},
              {"Input,Strt=0,No=0", 0, 0},
              {"Merker,Strt=0,No=4", 8, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area);
    fake::Reset();
    fake::script().item_bytes[0].assign(200, 0x11);
    Profile("Press3.prf", kProfile);
    RunState rs;
    StringSink out;
    rs.Out = &out;
    rs.platform.wait = [](int) {};
    StartUp(rs, {"Press3.prf", row.area}, dir_, "Quastelo");
    ASSERT_EQ(RunScan(rs), 0);
    // The inputs item asks 4 * No bytes, capped at 128 (32 channels) for No=50 and zero for No of
    // 0 or below; with Merker selected it asks 8 bytes.
    EXPECT_EQ(fake::record().items.at(0).Amount, row.amount);
    EXPECT_EQ(rs.ChannelCount, std::string(row.area).rfind("Merker", 0) == 0 ? 2 : row.channels);
  }
}

TEST_F(Scan, ProfileWithoutParametersAndBadNumbers) {
  Profile("Profiler.Prf", "SPS-Type...: LOGO!\n");
  // A profile without address fields gives error 1007 as a whole document, with no trace file and
  // no library call.
  ASSERT_EQ(Run({"Profiler.Prf", "Input,Strt=0,No=1"}), 0);
  EXPECT_EQ(out_.str(), Lines({"<Prtg>", "", "<Error>1</Error>",
                               "<Text>Error 1007: Profile Parameters invalid...</Text>", "",
                               "</Prtg>"}));
  EXPECT_EQ(Trace(), "");
  EXPECT_TRUE(fake::record().calls.empty());

  fake::Reset();
  Profile("Bad.prf", "IP-Addr....: 192.0.2.10\nSPS-Rack...: 0 \nSPS-Slot...: 2\n");
  RunState rs;
  StringSink out;
  rs.Out = &out;
  StartUp(rs, {"Bad.prf", "Input,Strt=0,No=1"}, dir_, "Varnoke");
  try {
    // The rack text '0 ' keeps its blank from the profile and fails conversion as a FatalError
    // naming the file, before any output or library call.
    RunScan(rs);
    FAIL() << "a rack with a trailing blank must not convert";
  } catch (const FatalError& fault) {
    EXPECT_STREQ(fault.what(), "Bad.prf: rack \"0 \" is not a number");
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(fake::record().calls.empty());
}

}  // namespace
}  // namespace qm

// The simulated PLC on its own, and the client binding talking to it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "plc/s7_client.h"

namespace qm::e2e {
namespace {

using std::chrono_literals::operator""s;

TEST(Simulator, ServesUntilTerminated) {
  SimServer sim;
  EXPECT_EQ(sim.ready_line(), "s7sim: listening on 127.0.0.1:" + std::to_string(sim.port()));
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.stderr_text(), "");
}

// With --seconds 1 the simulator exits by itself. The 20-second limit given to RunProgram shows up
// as timed_out if it never stops.
TEST(Simulator, StopsByItselfAfterItsSeconds) {
  const std::string port = std::to_string(FreeLoopbackPort());
  const RunResult run = RunProgram(S7SimPath(), {"--port", port, "--seconds", "1"}, "", {}, 20s);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "s7sim: listening on 127.0.0.1:" + port + "\n");
}

// Each row must be refused before anything listens: exit 2, nothing on
// stdout, and exactly the expected diagnostic (its first line for usage errors).
TEST(Simulator, RefusesBadOptionsAndDataFiles) {
  // When data is set, it is written to plc.sim and passed with --data, and the expected line gets
  // the file path as a prefix. usage_follows marks rows whose second stderr line must start with
  // the usage text.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* data;  // content of the file given with --data, when not null
    std::string first_err_line;
    bool usage_follows = false;
  };
  const std::string usage = "usage: s7sim [--address A] [--port N] [--data FILE] [--seconds N]";
  const std::string loopback_only = "\": only IPv4 loopback addresses (127.0.0.0/8) are served";
  const Row rows[] = {
      {"public address", {"--address", "192.0.2.1"}, nullptr,
       "s7sim: refusing address \"192.0.2.1" + loopback_only},
      {"private address", {"--address", "10.1.2.3"}, nullptr,
       "s7sim: refusing address \"10.1.2.3" + loopback_only},
      {"host name", {"--address", "localhost"}, nullptr,
       "s7sim: refusing address \"localhost" + loopback_only},
      {"zero seconds", {"--seconds", "0"}, nullptr,
       "s7sim: --seconds \"0\" is not a number from 1 to 86400"},
      {"negative seconds", {"--seconds", "-5"}, nullptr,
       "s7sim: --seconds \"-5\" is not a number from 1 to 86400"},
      {"port too big", {"--port", "65536"}, nullptr,
       "s7sim: --port \"65536\" is not a number from 1 to 65535"},
      {"unknown option", {"--verbose"}, nullptr, "s7sim: unknown option \"--verbose\"", true},
      {"missing value", {"--seconds"}, nullptr, "s7sim: --seconds needs a value", true},
      {"missing data file", {"--data", "/nonexistent/plc.sim"}, nullptr,
       "s7sim: cannot read data file \"/nonexistent/plc.sim\": No such file or directory"},
      {"unknown area", {}, "ED0: 41 B4 00 00\nXD4: 00\n", "line 2: unknown address \"XD4\""},
      {"no colon", {}, "ED0 41 B4\n", "line 1: \"ED0 41 B4\" has no \":\" after its address"},
      {"bad hex digit", {}, "# flags\r\n\r\nAD4: 4G 00\r\n", "line 3: \"4G\" is not a hex byte"},
      {"three digits", {}, "MD8: 123\n", "line 1: \"123\" is not a hex byte"},
      {"no bytes", {}, "ED0:   # nothing\n", "line 1: no bytes after \"ED0:\""},
      {"past the inputs", {}, "ED1022: 01 02 03\n",
       "line 1: ED1022: byte 1024 is beyond the inputs (1024 bytes)"},
      {"byte set twice", {}, "ED0: 01 02\nED1: 03\n", "line 2: EB1 is already set on line 1"},
      {"block byte set twice", {}, "DB7.DBD4: 01\nDB7.DBD2: 01 02 03\n",
       "line 2: DB7.DBB4 is already set on line 1"},
      {"size set twice", {}, "DB10.SIZE: 16\nDB10.DBD0: 01\nDB10.SIZE: 32\n",
       "line 3: DB10.SIZE is already set on line 1"},
      {"size too big", {}, "DB10.SIZE: 65536\n",
       "line 1: size \"65536\" of DB10 is not a number from 1 to 65535"},
      {"block zero", {}, "DB0.DBD0: 01\n", "line 1: unknown address \"DB0.DBD0\""},
      {"word address", {}, "DB10.DBW0: 01 02\n", "line 1: unknown address \"DB10.DBW0\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Each row gets its own port and directory; the row's options follow --port, and --data comes
    // last.
    std::vector<std::string> args = {"--port", std::to_string(FreeLoopbackPort())};
    args.insert(args.end(), row.args.begin(), row.args.end());
    std::string expected = row.first_err_line;
    if (row.data != nullptr) {
      const std::string path = dir.WriteFile("plc.sim", row.data);
      args.insert(args.end(), {"--data", path});
      expected = "s7sim: " + path + ": " + expected;
    }
    const RunResult run = RunProgram(S7SimPath(), args, "", {}, 20s);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // Only the first stderr line is compared here; when no usage follows, the whole stderr must be
    // that one line.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), expected);
    if (row.usage_follows) {
      // Compares just the usage's length from the start of the second line, so anything after the
      // usage goes unchecked.
      EXPECT_EQ(run.err.substr(run.err.find('\n') + 1, usage.size()), usage);
    } else {
      EXPECT_EQ(run.err, expected + "\n");
    }
  }
}

// The six items of one scan, in the order and with the word lengths the
// sensor uses; `db` and `start` choose the data block and the byte offset.
struct Scan {
  // One item and one 64-byte buffer per area; code stays -1 until ReadMultiVars returns.
  std::array<TS7DataItem, 6> items{};
  std::array<std::array<uint8_t, 64>, 6> buffers{};
  int code = -1;

  // Copies the first count bytes of an item's buffer, so count must be at most 64.
  std::vector<uint8_t> Bytes(std::size_t item, std::size_t count) const {
    return {buffers[item].begin(), buffers[item].begin() + static_cast<std::ptrdiff_t>(count)};
  }
};

// Builds six items: inputs, outputs, flags, timers, counters and a data block. Timers and counters
// read one element from 0 in their own word lengths. The others read `amount` bytes from `start`,
// and only the data block uses `db`. One ReadMultiVars call sets code, and each item's outcome
// lands in its Result. amount must stay at or below 64.
Scan ReadScan(TS7Client& client, int db, int start, int amount) {
  Scan scan;
  const int areas[6] = {S7AreaPE, S7AreaPA, S7AreaMK, S7AreaTM, S7AreaCT, S7AreaDB};
  for (std::size_t i = 0; i < 6; ++i) {
    TS7DataItem& item = scan.items[i];
    item.Area = areas[i];
    item.WordLen = areas[i] == S7AreaTM ? S7WLTimer : areas[i] == S7AreaCT ? S7WLCounter : S7WLByte;
    const bool timer_or_counter = areas[i] == S7AreaTM || areas[i] == S7AreaCT;
    item.DBNumber = areas[i] == S7AreaDB ? db : 0;
    item.Start = timer_or_counter ? 0 : start;
    item.Amount = timer_or_counter ? 1 : amount;
    item.pdata = scan.buffers[i].data();
  }
  scan.code = client.ReadMultiVars(scan.items.data(), 6);
  return scan;
}

// CR LF lines, trailing comments and a declared block size on purpose: the
// file is read the way a hand-written one would be.
constexpr char kPlcData[] =
    "# what one scan of the test PLC sees\r\n"
    "ED8: 41 B4 00 00 00 00 00 2A\r\n"
    "AD8: C2 C8 00 00  80 00 00 01   # REAL -100.0, DInt near its minimum\n"
    "MD8: 12 34 56 78 99 99 99 99\n"
    "DB10.DBD8: 00 00 04 D2\n"
    "DB10.DBD12: FF FF FF FE\n"
    "DB10.DBD120: 5A A5 3C C3\n"
    "DB10.SIZE: 128\n";

TEST(SimulatorWithClient, OneMultiReadReturnsTheDataFileBytes) {
  SimServer sim(kPlcData);
  TS7Client client;
  ASSERT_EQ(client.SetRemotePort(sim.port()), 0);
  ASSERT_EQ(client.ConnectTo(sim.address(), 0, 2), 0) << sim.stderr_text();
  EXPECT_TRUE(client.Connected());

  double clock = 0;
  EXPECT_EQ(client.GetPlcDateTime(clock), 0);
  EXPECT_NE(clock, 0.0);

  // Offset 8 with eight bytes matches what the data file sets at ED8, AD8, MD8 and DB10.DBD8 to
  // DBD12. Timer and counter items are checked by their results only.
  const Scan scan = ReadScan(client, 10, 8, 8);
  ASSERT_EQ(scan.code, 0);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(scan.items[i].Result, 0) << "item " << i + 1;
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(scan.Bytes(0, 8), (Bytes{0x41, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A}));
  EXPECT_EQ(scan.Bytes(1, 8), (Bytes{0xC2, 0xC8, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(scan.Bytes(2, 8), (Bytes{0x12, 0x34, 0x56, 0x78, 0x99, 0x99, 0x99, 0x99}));
  EXPECT_EQ(scan.Bytes(5, 8), (Bytes{0x00, 0x00, 0x04, 0xD2, 0xFF, 0xFF, 0xFF, 0xFE}));

  // The declared size reaches beyond the highest byte the file sets.
  const Scan block_end = ReadScan(client, 10, 120, 8);
  ASSERT_EQ(block_end.code, 0);
  EXPECT_EQ(block_end.items[5].Result, 0);
  // DB10.SIZE 128 makes bytes 120 to 127 readable. The file sets 120 to 123, and 124 to 127 read
  // as zero.
  EXPECT_EQ(block_end.Bytes(5, 8), (Bytes{0x5A, 0xA5, 0x3C, 0xC3, 0, 0, 0, 0}));

  // Past the block's end, and a block the file never names, fail as items
  // while the rest of the same read succeeds.
  for (const auto& [db, start] : {std::pair{10, 124}, std::pair{11, 8}}) {
    SCOPED_TRACE("DB" + std::to_string(db) + " from " + std::to_string(start));
    // From 124, eight bytes end at 131, past the 128-byte block; DB11 is never named in the data
    // file.
    const Scan failed = ReadScan(client, db, start, 8);
    ASSERT_EQ(failed.code, 0);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(failed.items[i].Result, 0) << "item " << i + 1;
    EXPECT_NE(failed.items[5].Result, 0);
  }
  EXPECT_EQ(client.Disconnect(), 0);
}

// Deferred gives the port before anything listens, so the first ConnectTo fails. After Start, the
// ready line names that same port and the same client connects on a second try.
TEST(SimulatorWithClient, AClientWaitingForALateSimulatorConnectsOnceItListens) {
  SimServer sim(SimServer::Deferred{}, "ED0: 01 02 03 04\n");
  const uint16_t promised = sim.port();
  TS7Client client;
  ASSERT_EQ(client.SetRemotePort(promised), 0);
  EXPECT_NE(client.ConnectTo(sim.address(), 0, 2), 0);
  sim.Start();
  EXPECT_EQ(sim.ready_line(), "s7sim: listening on 127.0.0.1:" + std::to_string(promised));
  EXPECT_EQ(client.ConnectTo(sim.address(), 0, 2), 0) << sim.stderr_text();
}

}  // namespace
}  // namespace qm::e2e

// The real sensor given profiles and command lines that are damaged, huge or
// at the limits of 32-bit numbers: each gets its defined answer (or the exit
// code 1 of a number that does not convert), never a crash, a hang or bytes
// past the end of the document, and every XML answer is well-formed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "answers.h"
#include "harness.h"

namespace qm::e2e {
namespace {

using answers::Lines;
using answers::XmlAnswer;
using answers::XmlChannel;
using answers::XmlEarlyAnswer;
using answers::XmlErrorAnswer;

using std::chrono::seconds;

const char kSimData[] =
    "ED0: 41 B4 00 00  00 00 00 2A\n"
    "MD0: 00 00 30 39  FF FF FF D6\n"
    "DB10.DBD0: 3F C0 00 00\n";

// Key lines for the simulator, ending in LF.
std::string Keys(const SimServer& sim, const std::string& type = "S7-300") {
  return "IP-Addr....: " + sim.address() + "\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Type...: " +
         type + "\nSPS-Port...: " + std::to_string(sim.port()) + "\nDescription: Boiler house\n";
}

const std::string kInvalidProfile = XmlEarlyAnswer("Error 1007: Profile Parameters invalid...");
const std::string kInvalidParams = "SPS CLI : invalid param(s) supplied";
const std::string kStarts = XmlChannel("ED4: Starts", "DInt", "42");

// Bytes from a fixed seed: every value but "*", so that no line of it can be
// taken for a channel line, with line ends now and then.
std::string Binary(std::size_t size) {
  std::string bytes;
  uint32_t state = 0x2545F491u;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    char c = static_cast<char>(state >> 24);
    if (c == '*') c = '+';
    bytes += c;
  }
  return bytes;
}

// The answer of a run, checked for what every row must hold.
RunResult Scan(const TempDir& dir, const std::vector<std::string>& args) {
  const RunResult run = RunProgram(QuillmedePath(), args, dir.path(),
                                   {{"QUILLMEDE_FLAVOUR", "Varnoke"}}, seconds(15));
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.term_signal, 0);
  if (run.exit_code == 0) {
    EXPECT_TRUE(IsWellFormedXml(run.out));
  }
  return run;
}

TEST(BadInput, Profiles) {
  SimServer sim(kSimData);
  struct Row {
    const char* what;
    std::function<std::string()> profile;
    std::string out;
  };
  const std::string mega(1 << 20, 'x');
  const Row rows[] = {
      {"empty", [] { return std::string(); }, kInvalidProfile},
      {"binary", [] { return Binary(64 * 1024); }, kInvalidProfile},
      {"binary lines between good ones",
       [&] { return Keys(sim) + Binary(4096) + "\n* ED4: Starts\n"; },
       XmlAnswer(kStarts, "(SPS) Boiler house: DWord-Values for Input")},
      {"no line end after the last line", [&] { return Keys(sim) + "* ED4: Starts"; },
       XmlAnswer(kStarts, "(SPS) Boiler house: DWord-Values for Input")},
      // A lone CR ends no line: the address takes in the rest of the file.
      {"CR-only line ends",
       [&] {
         std::string text = Keys(sim) + "* ED4: Starts\n";
         for (char& c : text) c = c == '\n' ? '\r' : c;
         return text;
       },
       kInvalidProfile},
      {"1 MB description", [&] { return Keys(sim) + "Description: " + mega + "\n* ED4: Starts\n"; },
       XmlAnswer(kStarts, "(SPS) " + std::string(99, 'x') + ": DWord-Values for Input")},
      {"1 MB channel name", [&] { return Keys(sim) + "* ED4: " + mega + "\n"; },
       XmlAnswer(XmlChannel("ED4: " + std::string(99, 'x'), "DInt", "42"),
              "(SPS) Boiler house: DWord-Values for Input")},
      // The last line for offset 4 wins, so all 10,000 were read.
      {"10,000 channel lines",
       [&] {
         std::string text = Keys(sim);
         for (int i = 0; i < 10000; ++i) {
           text += "* ED" + std::to_string(4 * i) + ": Channel " + std::to_string(i) + "\n";
         }
         return text + "* ED4: Starts\n";
       },
       XmlAnswer(kStarts, "(SPS) Boiler house: DWord-Values for Input")},
      {"offsets at the 32-bit limits",
       [&] {
         return Keys(sim) + "* ED2147483647: High\n* ED-2147483648: Low\n* ED4: Starts\n";
       },
       XmlAnswer(kStarts, "(SPS) Boiler house: DWord-Values for Input")},
      {"NUL bytes in texts",
       [&] {
         const std::string nul(1, '\0');
         return Keys(sim) + "Description: Boiler" + nul + "house\n* ED4: St" + nul + "arts;pcs\n";
       },
       XmlAnswer(XmlChannel("ED4: St?arts", "pcs", "42"), "(SPS) Boiler?house: DWord-Values for Input")},
      // Cut at the NUL the address would be 127.0.0.1: the library is given
      // none it could reach, and the retry follows as for any bad address.
      {"NUL byte in the address",
       [&] {
         std::string text = Keys(sim);
         return text.insert(text.find('\n'), std::string("\0.5", 3));
       },
       XmlErrorAnswer("Unit Connection: SPS TCP : Invalid address")},
      {"address longer than the library keeps",
       [&] {
         std::string text = Keys(sim, "LOGO!");
         return text.insert(text.find('\n'), std::string(8, ' ') + "8");
       },
       XmlErrorAnswer("Unit Connection: SPS TCP : Invalid address")},
      // The remote TSAP has 3 bits for the rack and 5 for the slot.
      {"rack 8",
       [&] { return Keys(sim) + "SPS-Rack...: 8\n"; },
       XmlErrorAnswer("Unit Connection: " + kInvalidParams)},
      {"rack and slot at the 32-bit limits",
       [&] { return Keys(sim) + "SPS-Rack...: 2147483647\nSPS-Slot...: -2147483648\n"; },
       XmlErrorAnswer("Unit Connection: " + kInvalidParams)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    dir.WriteFile("Profiler.Prf", row.profile());
    const RunResult run = Scan(dir, {"Profiler.Prf", "Input,Strt=4,No=1"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(BadInput, CommandLines) {
  SimServer sim(kSimData);
  TempDir dir;
  dir.WriteFile("Profiler.Prf", Keys(sim) + "* ED0: Flow;l/h;Real\n* ED4: Starts\n* MD4: Low\n");
  const std::string base = dir.path() + "/";
  const std::string long_word(10000, 'w');
  const std::string flow = XmlChannel("ED0: Flow", "l/h", "22.5");
  const std::string inputs = "(SPS) Boiler house: DWord-Values for Input";
  auto convert_fails = [](const std::string& what, const std::string& text) {
    return "quillmede: command line: " + what + " \"" + text + "\" is not a number\n";
  };
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {"words 6 and later are never read",
       {"Profiler.Prf", "Input,Strt=0,No=1", "a", "b", "c", "DBase=10", "Output"}, 0,
       XmlAnswer(flow, inputs), ""},
      {"empty words are skipped", {"Profiler.Prf", "", "Input,Strt=0,No=1", ""}, 0,
       XmlAnswer(flow, inputs), ""},
      // The profile is parameter 1 as it stands, whatever the joined line holds.
      {"empty first word", {"", "Profiler.Prf", "Input,Strt=0,No=1"}, 0,
       XmlEarlyAnswer("Error 1006: Profile " + base + " missing..."), ""},
      {"profile name of 10,000 characters", {long_word, "Input,Strt=0,No=1"}, 0,
       XmlEarlyAnswer("Error 1006: Profile " + base + long_word + " missing..."), ""},
      {"profile name with markup", {"<a&b>.prf", "Input"}, 0,
       XmlEarlyAnswer("Error 1006: Profile " + base + "&lt;a&amp;b&gt;.prf missing..."), ""},
      {"area word of 10,000 characters", {"Profiler.Prf", "Input,Strt=0,No=1," + long_word}, 0,
       XmlAnswer(flow, inputs), ""},
      {"free word of 10,000 characters", {"Profiler.Prf", "Input,Strt=0,No=1", "#" + long_word},
       0, XmlAnswer(flow, inputs), ""},
      // Offsets and counts at the 32-bit limits are computed in full; the
      // read refuses what its request cannot carry (a start from 2^21, a block
      // beyond 65535, anything negative) instead of reading elsewhere.
      {"last start the request carries", {"Profiler.Prf", "Input,Strt=2097148,No=1"}, 0,
       XmlAnswer("", inputs), ""},
      {"first start it cannot carry", {"Profiler.Prf", "Input,Strt=2097152,No=1"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"largest start", {"Profiler.Prf", "Input,Strt=2147483647,No=1"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"smallest start in hex", {"Profiler.Prf", "Input,Strt=$80000000,No=1"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"group at the largest offset", {"Profiler.Prf", "OverView,Group=2147483647"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"largest block", {"Profiler.Prf", "DBase=2147483647,Strt=0,No=1"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"block 65546 is not block 10", {"Profiler.Prf", "DBase=65546,Strt=0,No=1"}, 0,
       XmlErrorAnswer("Multiread Vars: " + kInvalidParams), ""},
      {"smallest count", {"Profiler.Prf", "Input,Strt=0,No=-2147483648"}, 0, XmlAnswer("", inputs),
       ""},
      {"largest count, flags", {"Profiler.Prf", "Merker,Strt=0,No=2147483647"}, 0,
       XmlAnswer(XmlChannel("MD0: ", "DInt", "12345") + XmlChannel("MD4: Low", "DInt", "-42"),
              "(SPS) Boiler house: DWord-Values for Merker"),
       ""},
      {"start past the limit", {"Profiler.Prf", "Input,Strt=2147483648,No=1"}, 1, "",
       convert_fails("start offset", "2147483648")},
      {"count past the limit", {"Profiler.Prf", "Input,Strt=0,No=-2147483649"}, 1, "",
       convert_fails("count", "-2147483649")},
      {"nine hex digits", {"Profiler.Prf", "DBase=0x100000000"}, 1, "",
       convert_fails("data-block number", "0x100000000")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const RunResult run = Scan(dir, row.args);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

}  // namespace
}  // namespace qm::e2e

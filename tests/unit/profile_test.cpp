/*
 * Tests profile parsing: a RunState first gets its parameter line and SelectArea, then
 * ParseProfile reads key lines into RunState fields and stores the names of the selected channels
 * in the four name tables. Selected and Parsed build that state, ExpectTables checks every slot of
 * all four tables, and the tests cover key lines, line ends, channel selection and the fatal
 * messages for numbers and files that fail.
 */
#include "run/profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "report/fatal.h"
#include "run/cmdline.h"
#include "run/run_state.h"

namespace qm {
namespace {

// One named channel: table 'E', 'A', 'M' or 'D', index, name.
struct Entry {
  char table;
  int index;
  std::string name;
};

// Any letter other than 'E', 'A' or 'M' maps to DbNames.
const NameTable& TableOf(const RunState& rs, char table) {
  switch (table) {
    case 'E':
      return rs.Names.InputNames;
    case 'A':
      return rs.Names.OutputNames;
    case 'M':
      return rs.Names.MerkerNames;
    default:
      return rs.Names.DbNames;
  }
}

// Every one of the 512 entries: the listed ones hold their names, all others
// stay empty.
void ExpectTables(const RunState& rs, const std::vector<Entry>& entries) {
  for (char table : {'E', 'A', 'M', 'D'}) {
    for (int i = 0; i < kNameSlots; ++i) {
      std::string want;
      for (const Entry& e : entries) {
        // A later entry for the same slot overrides an earlier one, and an unlisted slot must be
        // empty.
        if (e.table == table && e.index == i) want = e.name;
      }
      EXPECT_EQ(TableOf(rs, table)[static_cast<size_t>(i)], want)
          << "table " << table << " entry " << i;
    }
  }
}

std::unique_ptr<RunState> Selected(const std::string& param_line) {
  auto rs = std::make_unique<RunState>();
  rs->ParamLine = param_line;
  // SelectArea has to run before parsing, since which channel lines are kept, and at which index,
  // depends on the selected area and range.
  SelectArea(*rs);
  return rs;
}

std::unique_ptr<RunState> Parsed(const std::string& param_line,
                                 const std::string& content) {
  auto rs = Selected(param_line);
  // Fatal messages name the file as 'Test.prf'.
  ParseProfile(content, "Test.prf", *rs);
  return rs;
}

std::string ExamplePath(const std::string& name) {
  const char* dir = std::getenv("QM_SOURCE_DIR");
  std::string root;
  // QM_SOURCE_DIR, when set and not empty, is the source root; otherwise the root is two
  // directories above this file's directory, which assumes __FILE__ holds a '/'-separated path.
  if (dir != nullptr && *dir != '\0') {
    root = dir;
  } else {
    const std::string here = __FILE__;  // <root>/tests/unit/profile_test.cpp
    root = here.substr(0, here.find_last_of('/')) + "/../..";
  }
  return root + "/examples/" + name;
}

TEST(Profile, WorkedExampleFromDisk) {
  struct Row {
    std::string param_line;
    std::vector<Entry> entries;
  };
  // One file, three selections: with Strt=0 the index equals the offset, while OverView,Group=4
  // stores offset 4 of each area at index 0; the key fields read the same every time and PortText
  // stays empty with no port line.
  const Row rows[] = {
      {"Press3.prf Input,Strt=0,No=4",
       {{'E', 0, "Motor current;A;Real"},
        {'E', 4, "Pieces"},
        {'E', 8, "Cycle time;ms"}}},
      {"Press3.prf DBase=10,Strt=0,No=2",
       {{'D', 0, "Temperature;degC;Real"}, {'D', 4, "Pressure;bar;Real"}}},
      {"Press3.prf OverView,Group=4",
       {{'E', 0, "Pieces"},
        {'A', 0, "Valve setpoint"},
        {'M', 0, "Counter;pcs;Bcd"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param_line);
    auto rs = Selected(row.param_line);
    rs->ProfilePath = ExamplePath("Press3.prf");
    ReadProfile(*rs);
    ExpectTables(*rs, row.entries);
    EXPECT_EQ(rs->PlcAddress, "192.0.2.10");
    EXPECT_EQ(rs->RackText, "0");
    EXPECT_EQ(rs->SlotText, "2");
    EXPECT_EQ(rs->PlcType, "S7-300");
    EXPECT_EQ(rs->ConnectionType, 1);
    EXPECT_EQ(rs->ProfileAlias, "Press3.prf");
    EXPECT_EQ(rs->Description, "Press line 3");
    EXPECT_EQ(rs->PortText, "");
  }
}

TEST(Profile, KeyLines) {
  const std::string long_value(150, 'v');
  using Field = std::string (*)(const RunState&);
  // Capture-free lambdas convert to the plain function pointer Field, so each row can pick the
  // field it reads.
  const Field address = [](const RunState& r) { return r.PlcAddress; };
  // ConnectionType is 1 with no SPS-ConTyp line; PG, OP and 'S7 Basic' give 1, 2 and 3, any other
  // value, lower case or empty included, gives 0, and a later such line undoes an earlier OP.
  const Field contyp = [](const RunState& r) {
    return std::to_string(r.ConnectionType);
  };
  struct Row {
    std::string content;
    Field field;
    std::string want;
  };
  // Keys match only at column 0 with exact case and need ': ' after them, except SPS-ConTyp.:
  // which also works with no blank; the last line of a key wins, a CR before the LF is dropped but
  // other CRs and trailing blanks stay, SPS-Type loses its blanks and Description keeps 99
  // characters.
  const Row rows[] = {
      {"IP-Addr....: 192.0.2.10\n", address, "192.0.2.10"},
      {"IP-Addr....:192.0.2.10\n", address, ""},
      {" IP-Addr....: 192.0.2.10\n", address, ""},
      {"ip-Addr....: 192.0.2.10\n", address, ""},
      {"IP-Addr....: a\r\nIP-Addr....: b\r\n", address, "b"},
      {"IP-Addr....: a\rb\n", address, "a\rb"},
      {"IP-Addr....: \n", address, ""},
      {"SPS-Rack...: 0 \n", [](const RunState& r) { return r.RackText; }, "0 "},
      {"SPS-Slot...: 1\nSPS-Slot...: 2",
       [](const RunState& r) { return r.SlotText; }, "2"},
      {"SPS-Type...: S7 - 1200\n", [](const RunState& r) { return r.PlcType; },
       "S7-1200"},
      {"SPS-Type...: S7-1200\n", [](const RunState& r) { return r.PlcType; },
       "S7-1200"},
      {"SPS-Type...: LOGO!\n", [](const RunState& r) { return r.PlcType; },
       "LOGO!"},
      {"SPS-Local..: 10.00\n",
       [](const RunState& r) { return r.LocalTsapText; }, "10.00"},
      {"SPS-Remote.: 20.01\n",
       [](const RunState& r) { return r.RemoteTsapText; }, "20.01"},
      {"SPS-Profile: Press3.prf\n",
       [](const RunState& r) { return r.ProfileAlias; }, "Press3.prf"},
      {"Description: " + long_value + "\n",
       [](const RunState& r) { return r.Description; },
       long_value.substr(0, 99)},
      {"SPS-Port...: 1102\nSPS-Port...: 2102 \n",
       [](const RunState& r) { return r.PortText; }, "2102 "},
      {"SPS-ConTyp.: PG\n", contyp, "1"},
      {"SPS-ConTyp.: OP\n", contyp, "2"},
      {"SPS-ConTyp.: S7 Basic\n", contyp, "3"},
      {"SPS-ConTyp.: pg\n", contyp, "0"},
      {"SPS-ConTyp.: X\n", contyp, "0"},
      {"SPS-ConTyp.: \n", contyp, "0"},
      {"SPS-ConTyp.:PG\n", contyp, "1"},
      {"IP-Addr....: 192.0.2.10\n", contyp, "1"},
      {"SPS-ConTyp.: OP\nSPS-ConTyp.: Q\n", contyp, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    auto rs = Parsed("Press3.prf Input,No=4", row.content);
    EXPECT_EQ(row.field(*rs), row.want);
  }
}

TEST(Profile, LineEndsAndOddBytes) {
  const std::string hundred_k(100000, 'n');
  struct Row {
    std::string label;
    std::string content;
    std::vector<Entry> entries;
  };
  // With No=32 the range is offsets 0 to 127. Only LF ends a line and only one CR before it is
  // dropped, so a lone CR joins the next line into the name; a line starting with NUL is not a
  // channel line, NUL and high bytes inside a name are kept, and a 100 kB name is cut to 99
  // characters.
  const Row rows[] = {
      {"LF", "* ED0: a\n* ED4: b\n", {{'E', 0, "a"}, {'E', 4, "b"}}},
      {"CR LF", "* ED0: a\r\n* ED4: b\r\n", {{'E', 0, "a"}, {'E', 4, "b"}}},
      {"no final line end",
       "* ED0: a\r\n* ED4: b",
       {{'E', 0, "a"}, {'E', 4, "b"}}},
      {"lone CR", "* ED0: a\r* ED4: b\n", {{'E', 0, "a\r* ED4: b"}}},
      {"CR before CR LF", "* ED0: a\r\r\n", {{'E', 0, "a\r"}}},
      {"lone CR at the end", "* ED0: a\r", {{'E', 0, "a\r"}}},
      {"empty", "", {}},
      {"empty lines", "\n\r\n\n", {}},
      {"NUL and high bytes",
       std::string("* ED0: a") + '\0' + "b\xFF\n" + '\0' + "* ED4: x\n* ED8: c",
       {{'E', 0, std::string("a") + '\0' + "b\xFF"}, {'E', 8, "c"}}},
      {"100 kB lines",
       "Description: " + hundred_k + "\n" + hundred_k +
           "\n* ED8: " + hundred_k + "\n* ED12: d\n",
       {{'E', 8, hundred_k.substr(0, 99)}, {'E', 12, "d"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto rs = Parsed("Press3.prf Input,Strt=0,No=32", row.content);
    ExpectTables(*rs, row.entries);
  }
}

TEST(Profile, ChannelLineSelection) {
  struct Row {
    std::string param_line;
    std::string content;
    std::vector<Entry> entries;
  };
  // Lines must start with '* ' and the upper-case area letters; odd offsets inside the range are
  // taken, No=-2 selects nothing, a parameter line with no area keeps no names, and offsets go
  // through ParseInt, so MD$C is slot 12.
  const Row rows[] = {
      // The name starts two characters after the colon.
      {"P.prf Input,Strt=0,No=4", "* ED4:Pieces\n", {{'E', 4, "ieces"}}},
      {"P.prf Input,Strt=0,No=4",
       "* ED4: first\n* ED4: second\n",
       {{'E', 4, "second"}}},
      {"P.prf Input,Strt=0,No=4", " * ED0: x\n* ed0: y\n*ED0: z\n", {}},
      {"P.prf Input,Strt=0,No=1", "* ED2: odd;bar\n", {{'E', 2, "odd;bar"}}},
      {"P.prf Input,No=-2", "* ED0: x\n", {}},
      // Range StartOffset .. StartOffset + 4 * Amount - 1, index from NameBase.
      {"P.prf Input,Strt=4,No=1",
       "* ED0: a\n* ED4: b\n* ED7: c\n* ED8: d\n",
       {{'E', 0, "b"}, {'E', 3, "c"}}},
      {"P.prf Input,Strt=0,No=32",
       "* ED124: a\n* ED126: b\n* ED127: c\n* ED128: d\n",
       {{'E', 124, "a"}, {'E', 126, "b"}}},
      {"P.prf Merker,Strt=0,No=4",
       "* MD$C: hex\n* MD0x4: four\n",
       {{'M', 12, "hex"}, {'M', 4, "four"}}},
      // Malformed lines of areas that are not selected are never converted.
      {"P.prf Output,No=2",
       "* ED?: junk\n* MDx: junk\n* DB1.DBDx: junk\n* AD4: ok\n",
       {{'A', 4, "ok"}}},
      {"P.prf", "* ED0: x\n* AD0: y\n", {}},
      // Group mode takes the three areas, never data-block lines.
      {"P.prf OverView,Group=8",
       "* ED8: e\n* AD8: a\n* MD8: m\n* DB10.DBD8: d\n* DD8: x\n* ED12: out\n* "
       "ED4: low\n",
       {{'E', 0, "e"}, {'A', 0, "a"}, {'M', 0, "m"}}},
      // Data blocks: only DbNumber; a line without "." before ":" is no
      // channel.
      {"P.prf DBase=10,Strt=4,No=2",
       "* DB10.DBD4: a\n* DB10.DBD8: b\n* DB11.DBD4: other\n* DB10: no point\n"
       "* DB10: x.y\n* DB10.DBD0: low\n* ED4: input\n* DBzz.DBD40: far\n",
       {{'D', 0, "a"}, {'D', 4, "b"}}},
      {"P.prf DBase=10,No=1",
       "* DB$A.DBD0: hex block\n",
       {{'D', 0, "hex block"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param_line + " | " + row.content);
    // Strt=4,No=1 covers offsets 4 to 7, so ED4 goes to slot 0 and ED7 to slot 3; Group=8 covers 8
    // to 11 and stores them from slot 0.
    auto rs = Parsed(row.param_line, row.content);
    // For DBase=10 the block number is only converted for a line whose offset is in range:
    // DBzz.DBD40 lies outside 4 to 11 and is skipped, while DB1x.DBD0 in the next test is fatal.
    ExpectTables(*rs, row.entries);
  }
}

TEST(Profile, NumbersThatDoNotConvertNameFileAndLine) {
  struct Row {
    std::string param_line;
    std::string content;
    std::string message;
  };
  // Each message gives the file name, the 1-based line number counting blank CR LF lines, and the
  // quoted text: the offset text runs up to the ':', so a missing ':' leaves it empty and a blank
  // before ':' stays in it, and the block number text runs from 'DB' to the '.'.
  const Row rows[] = {
      {"P.prf Input,Strt=0,No=4", "IP-Addr....: x\n* ED4 Pieces\n",
       "Test.prf:2: channel offset \"\" is not a number"},
      {"P.prf Input,Strt=0,No=4", "* ED4x: y\n",
       "Test.prf:1: channel offset \"4x\" is not a number"},
      {"P.prf OverView,Group=0", "* ED0: ok\n* MD: x\n",
       "Test.prf:2: channel offset \"\" is not a number"},
      {"P.prf DBase=10,No=2", "* DB10.DBD4 : y\n",
       "Test.prf:1: channel offset \"4 \" is not a number"},
      {"P.prf DBase=10,No=2", "\r\n\r\n* DB1x.DBD0: y\r\n",
       "Test.prf:3: block number \"1x\" is not a number"},
      // A line written as "* DD" is taken like a rewritten one; with no "."
      // its block number is empty.
      {"P.prf DBase=10,No=2", "* DD4: raw\n",
       "Test.prf:1: block number \"\" is not a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    auto rs = Selected(row.param_line);
    try {
      ParseProfile(row.content, "Test.prf", *rs);
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

TEST(Profile, FilesThatCannotBeReadAreFatal) {
  const std::string dir = testing::TempDir();
  const std::string bad = dir + "/ProfileTestBad.prf";
  {
    std::ofstream out(bad, std::ios::binary);
    out << "IP-Addr....: 192.0.2.10\n* ED4x: y";
  }
  struct Row {
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {dir + "/ProfileTestMissing.prf",
       "cannot read profile \"" + dir +
           "/ProfileTestMissing.prf\": No such file or directory"},
      {dir, "cannot read profile \"" + dir + "\": Is a directory"},
      {bad, "ProfileTestBad.prf:2: channel offset \"4x\" is not a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto rs = Selected("P.prf Input,No=4");
    rs->ProfilePath = row.path;
    try {
      ReadProfile(*rs);
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
  // Removes the scratch profile written above.
  std::remove(bad.c_str());
}

}  // namespace
}  // namespace qm

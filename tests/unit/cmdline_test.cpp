/*
 * Unit tests of command-line parsing check SelectArea filling a RunState from ParamLine, and also
 * JoinParams, AreaWordOf, ParamsTraceText and IsPlainFileName. Each test walks a table of rows
 * under SCOPED_TRACE, so a failing row names its input. The rows fix the expected outcomes: caps
 * on the count, which words are searched, and the exact FatalError texts for numbers that do not
 * convert.
 */
#include "run/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/fatal.h"
#include "run/run_state.h"

namespace qm {
namespace {

// The expected RunState after SelectArea; start_offset is checked against both StartOffset and
// NameBase.
struct Selection {
  std::string area_tag;
  int32_t db_number;
  int32_t start_offset;
  int64_t amount;
  std::string group_mode;
  std::string area_spec;
};

// A fresh RunState for each call, so no row sees state left by another.
void ExpectSelection(const std::string& param_line, const Selection& want) {
  RunState rs;
  rs.ParamLine = param_line;
  SelectArea(rs);
  EXPECT_EQ(rs.AreaTag, want.area_tag);
  EXPECT_EQ(rs.DbNumber, want.db_number);
  EXPECT_EQ(rs.StartOffset, want.start_offset);
  EXPECT_EQ(rs.NameBase, want.start_offset);
  EXPECT_EQ(rs.Amount, want.amount);
  EXPECT_EQ(rs.GroupMode, want.group_mode);
  EXPECT_EQ(rs.AreaSpec, want.area_spec);
}

// Counts above a cap are lowered: Input No=40 gives 32 and DBase No=20 gives 16. AreaSpec is word
// 2 plus a blank, without a following '#' word.
TEST(CmdLine, SelectsTheAreasOfTheExamples) {
  struct Row {
    std::string line;
    Selection want;
    std::string area_word;
  };
  const Row rows[] = {
      {"Press3.prf Input,Strt=0,No=8",
       {"* ED", 0, 0, 8, "", "Input,Strt=0,No=8 "},
       "Input"},
      {"Press3.prf Output,Strt=12,No=3,Real",
       {"* AD", 0, 12, 3, "", "Output,Strt=12,No=3,Real "},
       "Output"},
      {"Press3.prf Merkers,Strt=8,No=4",
       {"* MD", 0, 8, 4, "", "Merkers,Strt=8,No=4 "},
       "Merker"},
      {"Press3.prf DBase=10,Strt=4,No=20",
       {"* DD", 10, 4, 16, "", "DBase=10,Strt=4,No=20 "},
       "DBase=10"},
      {"Press3.prf OverView,Group=16",
       {"* xB", 0, 16, 1, "OverView", "OverView,Group=16 "},
       "OverView"},
      {"Profiler.Prf Input,Strt=0,No=40 #test",
       {"* ED", 0, 0, 32, "", "Input,Strt=0,No=40 "},
       "Input"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ExpectSelection(row.line, row.want);
    EXPECT_EQ(AreaWordOf(row.line), row.area_word);
  }
}

TEST(CmdLine, SelectionEdgeCases) {
  struct Row {
    std::string line;
    Selection want;
  };
  // The Group=$10 row expects start 16, so '$' marks hexadecimal and Group overrides Strt.
  const Row rows[] = {
      // Only the profile name: AreaSpec is that name.
      {"Press3.prf", {"* xxx", 0, 0, 0, "", "Press3.prf "}},
      {"", {"* xxx", 0, 0, 0, "", " "}},
      // The whole line is searched, profile name included; later words win.
      {"Output.prf Input,No=4", {"* AD", 0, 0, 4, "", "Input,No=4 "}},
      {"Merker.prf", {"* MD", 0, 0, 0, "", "Merker.prf "}},
      {"Press3.prf Input,DBase=3,No=2",
       {"* DD", 3, 0, 2, "", "Input,DBase=3,No=2 "}},
      {"Press3.prf input,No=4", {"* xxx", 0, 0, 4, "", "input,No=4 "}},
      // DBase= as the last word runs to the end of the line.
      {"Press3.prf DBase=10", {"* DD", 10, 0, 0, "", "DBase=10 "}},
      // ",Group=" needs "OverView"; "OverView" alone is no group mode.
      {"Press3.prf Input,Strt=8,Group=4,No=2",
       {"* ED", 0, 8, 2, "", "Input,Strt=8,Group=4,No=2 "}},
      {"Press3.prf OverView,No=3", {"* xxx", 0, 0, 3, "", "OverView,No=3 "}},
      {"Press3.prf Input,Group=4 OverView",
       {"* xB", 0, 4, 1, "OverView", "Input,Group=4 "}},
      {"Press3.prf OverView,Strt=8,No=5,Group=$10",
       {"* xB", 0, 16, 1, "OverView", "OverView,Strt=8,No=5,Group=$10 "}},
      // Options only count inside word 2.
      {"Press3.prf Input ,No=4", {"* ED", 0, 0, 0, "", "Input "}},
      // ",No=" is trimmed and runs to the next comma.
      {"Press3.prf Input,No=2,Strt=4,x",
       {"* ED", 0, 4, 2, "", "Input,No=2,Strt=4,x "}},
      // Caps are upper bounds only.
      {"Press3.prf Input,No=50", {"* ED", 0, 0, 32, "", "Input,No=50 "}},
      {"Press3.prf DBase=3,Strt=0,No=17",
       {"* DD", 3, 0, 16, "", "DBase=3,Strt=0,No=17 "}},
      {"Press3.prf DBase=3,No=16", {"* DD", 3, 0, 16, "", "DBase=3,No=16 "}},
      {"Press3.prf Merker,No=-2", {"* MD", 0, 0, -2, "", "Merker,No=-2 "}},
      {"Press3.prf Input,Strt=-8,No=$7FFFFFFF",
       {"* ED", 0, -8, 32, "", "Input,Strt=-8,No=$7FFFFFFF "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ExpectSelection(row.line, row.want);
  }
}

// The quoted texts show where each value ends. Strt as the last option keeps a trailing blank ("0
// "), and Group runs on past later commas ("16,No=2").
TEST(CmdLine, NumbersThatDoNotConvertAreFatal) {
  struct Row {
    std::string line;
    std::string message;
  };
  const Row rows[] = {
      {"Press3.prf Input,No=4,Strt=0",
       "command line: start offset \"0 \" is not a number"},
      {"Press3.prf OverView,Group=16,No=2",
       "command line: group offset \"16,No=2\" is not a number"},
      {"Press3.prf DBase=10 extra",
       "command line: data-block number \"10 extra\" is not a number"},
      {"Press3.prf DBase=,No=2",
       "command line: data-block number \"\" is not a number"},
      // A quoted word 2 "Input,No= 7" is cut at its blank.
      {"Press3.prf Input,No= 7", "command line: count \"\" is not a number"},
      {"Press3.prf Input,No=4x", "command line: count \"4x\" is not a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    RunState rs;
    rs.ParamLine = row.line;
    // A row that does not throw is reported through ADD_FAILURE, and the loop goes on.
    try {
      SelectArea(rs);
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

// The rows expect each parameter trimmed, empty ones dropped, one blank between the rest, and only
// the first five used. Blanks inside a parameter stay.
TEST(CmdLine, JoinsParametersOneToFive) {
  struct Row {
    std::vector<std::string> params;
    std::string line;
  };
  const Row rows[] = {
      {{}, ""},
      {{"Press3.prf"}, "Press3.prf"},
      {{"", "Input,No=4"}, "Input,No=4"},
      {{" Press3.prf ", "Input,No=4\t", "", " ", "#x"},
       "Press3.prf Input,No=4 #x"},
      {{"a", "b", "c", "d", "e", "f", "g"}, "a b c d e"},
      {{"My Plant.prf", "Input,No= 7"}, "My Plant.prf Input,No= 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(JoinParams(row.params), row.line);
  }
}

// The rows expect "" when word 2 has no comma and the profile name when a comma follows it
// directly. "Merkers" becomes "Merker", but "MerkersX" stays.
TEST(CmdLine, AreaWordIsWhatStandsBeforeTheFirstCommaOfWordTwo) {
  struct Row {
    std::string line;
    std::string word;
  };
  const Row rows[] = {
      {"Press3.prf Input", ""},
      {"Press3.prf", ""},
      {"Press3.prf,No=2", "Press3.prf"},
      {"Press3.prf Merker,No=2", "Merker"},
      {"Press3.prf Merkers,No=2", "Merker"},
      {"Press3.prf MerkersX,No=2", "MerkersX"},
      {"Press3.prf Input #a,b", "Input #a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(AreaWordOf(row.line), row.word);
  }
}

// The rows expect a '(' or '#' word, and everything after it, to be dropped; "Input#x(y)" stays
// because it has no blank before it. A leading "Profiler.Prf" is swapped for the alias, and what
// follows is cut to 99 characters.
TEST(CmdLine, ParamsTraceText) {
  const std::string long_rest(150, 'r');
  struct Row {
    std::string line;
    std::string alias;
    std::string text;
  };
  const Row rows[] = {
      {"Profiler.Prf Input,Strt=0,No=4 (Parameters)", "Press3.prf",
       "Press3.prf Input,Strt=0,No=4"},
      {"(Parameters) Input", "Press3.prf", ""},
      {"Press3.prf Input,No=4 #test (x)", "", "Press3.prf Input,No=4"},
      {"Press3.prf Input (a) #b", "", "Press3.prf Input"},
      {"Press3.prf Input#x(y)", "", "Press3.prf Input#x(y)"},
      {"MyProfiler.Prf Input", "Press3.prf", "MyProfiler.Prf Input"},
      {"Profiler.Prf", "", ""},
      {"Profiler.Prf" + long_rest, "A.prf", "A.prf" + long_rest.substr(0, 99)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(ParamsTraceText(row.line, row.alias), row.text);
  }
}

// Blanks and leading dots are accepted. Empty names, "." and "..", and any slash or backslash are
// rejected.
TEST(CmdLine, PlainFileNames) {
  struct Row {
    std::string name;
    bool plain;
  };
  const Row rows[] = {
      {"Press3.prf", true}, {"My Plant.prf", true}, {"..prf", true},
      {"", false},          {".", false},           {"..", false},
      {"../x.prf", false},  {"a/b", false},         {"a\\b", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsPlainFileName(row.name), row.plain);
  }
}

}  // namespace
}  // namespace qm

#include "run/cmdline.h"

#include "run/intconv.h"
#include "run/text.h"

namespace qm {

namespace {

constexpr size_t kMaxParams = 5;
constexpr int64_t kMaxAmount = 32;
// A data block is read 16 DWords at most.
constexpr int64_t kMaxDbAmount = 16;

const char kWhere[] = "command line";

// The second word of the line, or the first when there is only one.
std::string SecondWordArea(const std::string& param_line) {
  return Contains(param_line, " ") ? TextAfter(param_line, " ")
                                   : Copy(param_line, 1, kMaxText);
}

}  // namespace

std::string JoinParams(const std::vector<std::string>& params) {
  std::string line;
  for (size_t i = 0; i < params.size() && i < kMaxParams; ++i) {
    if (params[i].empty()) continue;
    // The joined text is trimmed as a whole, so blanks inside a quoted
    // parameter survive while the ends of the line stay clean.
    line = Trim(line + " " + params[i]);
  }
  return line;
}

void SelectArea(RunState& rs) {
  const std::string& line = rs.ParamLine;

  // The whole line is searched and later words win, so a profile named
  // after an area (Output.prf) can override the area of word 2.
  rs.AreaTag = "* xxx";
  if (Contains(line, "Input")) rs.AreaTag = "* ED";
  if (Contains(line, "Output")) rs.AreaTag = "* AD";
  if (Contains(line, "Merker")) rs.AreaTag = "* MD";
  if (Contains(line, "DBase=")) rs.AreaTag = "* DD";

  rs.DbNumber = 0;
  if (Contains(line, "DBase=")) {
    rs.DbNumber = ConvertInt(TextBefore(TextAfter(line, "DBase="), ','), kWhere,
                             "data-block number");
  }

  rs.AreaSpec = TextBefore(SecondWordArea(line) + " ", ' ') + " ";
  const std::string& area = rs.AreaSpec;

  rs.StartOffset = 0;
  rs.NameBase = 0;
  rs.Amount = 0;
  rs.GroupMode.clear();

  // Not trimmed: as the last option the value keeps the blank that ends
  // AreaSpec and fails, so ",Strt=" must be followed by another option.
  if (Contains(area, ",Strt=")) {
    rs.StartOffset = ConvertInt(TextBefore(TextAfter(area, ",Strt="), ','),
                                kWhere, "start offset");
  }
  rs.NameBase = rs.StartOffset;

  if (Contains(area, ",No=")) {
    rs.Amount = ConvertInt(TextBefore(Trim(TextAfter(area, ",No=")), ','),
                           kWhere, "count");
  }

  if (Contains(area, ",Group=") && Contains(line, "OverView")) {
    rs.Amount = 1;
    rs.StartOffset = ConvertInt(TextBefore(TextAfter(area, ",Group="), ' '), kWhere,
                                "group offset");
    rs.AreaTag = "* xB";
    rs.GroupMode = "OverView";
    rs.NameBase = rs.StartOffset;
  }

  // Upper bounds only: zero and negative counts are left to the read.
  if (rs.Amount > kMaxAmount) rs.Amount = kMaxAmount;
  if (rs.AreaTag == "* DD" && rs.Amount > kMaxDbAmount) {
    rs.Amount = kMaxDbAmount;
  }
}

std::string AreaWordOf(const std::string& param_line) {
  const std::string area = SecondWordArea(param_line);
  const std::string word =
      Contains(area, ",") ? TextBefore(area, ',') : std::string();
  return word == "Merkers" ? "Merker" : word;
}

std::string ParamsTraceText(const std::string& param_line,
                            const std::string& alias) {
  std::string text = TextBefore(param_line, " #");
  text = TextBefore(text, " (");
  if (StartsWith(text, "(Par")) text.clear();
  const std::string profiler = "Profiler.Prf";
  if (StartsWith(text, profiler)) {
    text = alias + Copy(text, static_cast<int64_t>(profiler.size()) + 1,
                        static_cast<int64_t>(kMaxText));
  }
  return text;
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

}  // namespace qm

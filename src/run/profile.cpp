#include "run/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "report/fatal.h"
#include "run/intconv.h"
#include "run/startup.h"
#include "run/text.h"

namespace qm {

namespace {

constexpr int64_t kKeyLength = 13;
constexpr int64_t kMaxIndex = 127;  // entry 127 is never filled
constexpr int64_t kMax = static_cast<int64_t>(kMaxText);

// What stands before the first `delimiter`; "" when there is none, so that
// a channel line without its ":" (or a block number without its ".") fails
// to convert instead of being read as a whole.
std::string BeforeOrEmpty(const std::string& text, char delimiter) {
  const size_t at = text.find(delimiter);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

// "P"(G), "O"(P) and "S"(7 Basic) select connection resources 1 to 3.
uint16_t ConnectionTypeOf(const std::string& value) {
  if (value.empty()) return 0;
  return static_cast<uint16_t>(Pos(std::string(1, value[0]), "POS"));
}

void ReadKeyLine(const std::string& line, RunState& rs) {
  const std::string key = Copy(line, 1, kKeyLength);
  const std::string value = Copy(line, kKeyLength + 1, kMax);
  if (key == "IP-Addr....: ") rs.PlcAddress = value;
  if (key == "SPS-Rack...: ") rs.RackText = value;
  if (key == "SPS-Slot...: ") rs.SlotText = value;
  if (key == "SPS-Type...: ") rs.PlcType = value;
  if (key == "SPS-Local..: ") rs.LocalTsapText = value;
  if (key == "SPS-Remote.: ") rs.RemoteTsapText = value;
  if (key == "SPS-ConTyp.: ") rs.ConnectionType = ConnectionTypeOf(value);
  if (key == "SPS-Profile: ") rs.ProfileAlias = value;
  if (key == "Description: ") rs.Description = value;
  if (key == "SPS-Port...: ") rs.PortText = value;
}

bool IsSelected(const std::string& work, const RunState& rs) {
  if (Copy(work, 1, 4) == Copy(rs.AreaTag, 1, 4)) return true;
  if (rs.GroupMode != "OverView" || work.size() < 4) return false;
  const char area = work[2];
  return work[3] == 'D' && (area == 'E' || area == 'A' || area == 'M');
}

void ReadChannelLine(std::string line, const std::string& where, RunState& rs) {
  // A data-block line needs "DB<n>.DBD<offset>"; one without the "." before
  // its ":" cannot be rewritten and is put out of the way.
  if (StartsWith(line, "* DB") &&
      !Contains(Copy(line, 1, Pos(":", line)), ".")) {
    line = "* Dummy";
  }

  // "* DB10.DBD12: Flow" is handled as "* DD12: Flow".
  const std::string work = StartsWith(line, "* DB")
                               ? "* D" + Copy(line, Pos(".", line) + 3, kMax)
                               : line;
  if (!IsSelected(work, rs)) return;

  const int64_t offset = ConvertInt(BeforeOrEmpty(Copy(work, 5, kMax), ':'),
                                    where, "channel offset");
  const std::string name = Copy(work, Pos(":", work) + 2, kMax);

  // 64 bits: 4 * Amount - 1 of an unusual count must not wrap.
  if (offset < rs.StartOffset || offset > rs.StartOffset + 4 * rs.Amount - 1) {
    return;
  }
  const int64_t index = offset - rs.NameBase;
  if (index < 0 || index >= kMaxIndex) return;
  const size_t slot = static_cast<size_t>(index);

  const std::string tag = Copy(work, 1, 4);
  if (tag == "* ED") {
    rs.Names.InputNames[slot] = name;
  } else if (tag == "* AD") {
    rs.Names.OutputNames[slot] = name;
  } else if (tag == "* MD") {
    rs.Names.MerkerNames[slot] = name;
  } else if (tag == "* DD") {
    const int32_t block = ConvertInt(BeforeOrEmpty(Copy(line, 5, kMax), '.'),
                                     where, "block number");
    if (block == rs.DbNumber) rs.Names.DbNames[slot] = name;
  }
}

}  // namespace

void ParseProfile(const std::string& content, const std::string& file_name,
                  RunState& rs) {
  size_t start = 0;
  int64_t number = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    // Only the CR of a CR LF pair ends a line; a lone CR stays in the text.
    size_t stop = end;
    if (end < content.size() && stop > start && content[stop - 1] == '\r') {
      --stop;
    }
    const std::string line = content.substr(start, stop - start);
    ++number;

    ReadKeyLine(line, rs);
    ReadChannelLine(line, file_name + ":" + std::to_string(number), rs);
    start = next;
  }

  if (StartsWith(rs.PlcType, "S7 - ")) {
    rs.PlcType = "S7-" + Copy(rs.PlcType, 6, kMax);
  }
}

void ReadProfile(RunState& rs) {
  const std::string& path = rs.ProfilePath;
  auto failure = [&path](int error) {
    return FatalError("cannot read profile \"" + path +
                      "\": " + std::strerror(error));
  };

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  errno = 0;
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw failure(errno);

  std::string content;
  char buffer[8192];
  for (;;) {
    errno = 0;
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) throw failure(errno != 0 ? errno : EIO);
  file.reset();

  ParseProfile(content, FileNameOf(path), rs);
}

}  // namespace qm

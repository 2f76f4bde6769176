/*
 * Parses the simulated-PLC data text line by line into per-area drafts, then builds the final
 * SimData from them. ParseSimData strips CR, comments and outer blanks from each line and hands it
 * to ParseStatement. ParseStatement routes ED/AD/MD addresses to the three fixed areas and DBn
 * addresses to a per-number draft in Drafts. Store is the one place that writes bytes, and it
 * records the setting line of each byte so a repeat can be reported. Errors travel as a thrown
 * Failure, which ParseSimData catches to stop at the first bad line; drafts are copied or sized
 * into the result only after the whole text parses.
 */
#include "sim_data.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qm {

namespace {

// One area while the file is read: its bytes and, per byte, the line that set
// it (0 for none), so that a second setting can name the first.
struct Draft {
  std::vector<uint8_t> bytes;
  // Kept the same length as bytes; 0 means unset, which works because lines are counted from 1.
  std::vector<int> set_on;
  // Stays 0 until a SIZE line is seen; size_line then marks SIZE as already set.
  std::size_t declared_size = 0;
  int size_line = 0;
};

// Thrown by the helpers with a bare message; ParseSimData adds the "line N: " prefix.
struct Failure {
  std::string message;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Plain decimal digits only, at most `max`; no sign, no blanks.
bool ParseDecimal(const std::string& text, unsigned long max, unsigned long& value) {
  // Five digits at most keeps value below 100000, so the accumulation cannot overflow before the
  // max check.
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= max;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<uint8_t> ParseBytes(const std::string& address, const std::string& text) {
  std::vector<uint8_t> bytes;
  for (const std::string& word : SplitBlanks(text)) {
    // Only words of exactly two hex digits pass, e.g. "B4" gives 11*16+4 = 180, while "4" or "0B4"
    // get -1 and fail.
    const int high = word.size() == 2 ? HexDigit(word[0]) : -1;
    const int low = word.size() == 2 ? HexDigit(word[1]) : -1;
    if (high < 0 || low < 0) throw Failure{"\"" + word + "\" is not a hex byte"};
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  if (bytes.empty()) throw Failure{"no bytes after \"" + address + ":\""};
  return bytes;
}

// Copies the bytes of `address` into `area` from `offset`, growing it up to
// `limit` bytes. `byte_name` names one byte for the message on a second setting.
template <typename ByteName>
void Store(Draft& area, const std::string& address, std::size_t offset,
           const std::vector<uint8_t>& bytes, std::size_t limit, const std::string& area_name,
           int line, ByteName byte_name) {
  // The message names the first byte out of range: offset 1022 with four bytes and limit 1024
  // reports byte 1024, and an offset past the limit reports the offset itself.
  if (offset + bytes.size() > limit) {
    throw Failure{address + ": byte " + std::to_string(std::max(offset, limit)) +
                  " is beyond the " + area_name + " (" + std::to_string(limit) + " bytes)"};
  }
  // The area grows only to the end of the highest byte set; the new bytes are zero with set_on 0.
  if (area.bytes.size() < offset + bytes.size()) {
    area.bytes.resize(offset + bytes.size());
    area.set_on.resize(offset + bytes.size());
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = offset + i;
    // A repeat aborts the whole parse, so bytes of this statement written before it never reach a
    // result.
    if (area.set_on[at] != 0) {
      throw Failure{byte_name(at) + " is already set on line " +
                    std::to_string(area.set_on[at])};
    }
    area.bytes[at] = bytes[i];
    area.set_on[at] = line;
  }
}

struct Drafts {
  Draft inputs, outputs, flags;
  std::map<uint16_t, Draft> blocks;
};

void ParseStatement(const std::string& statement, int line, Drafts& drafts) {
  const std::size_t colon = statement.find(':');
  if (colon == std::string::npos) {
    throw Failure{"\"" + statement + "\" has no \":\" after its address"};
  }
  const std::string address = statement.substr(0, colon);
  const std::string rest = statement.substr(colon + 1);
  // Built once because several checks below throw the same message.
  const Failure unknown{"unknown address \"" + address + "\""};
  unsigned long offset = 0;

  const std::string prefix = address.substr(0, 2);
  if (prefix == "ED" || prefix == "AD" || prefix == "MD") {
    // The offset may be up to kMaxBlockSize here; Store then rejects anything past kSysAreaSize
    // with a range message rather than "unknown address".
    if (!ParseDecimal(address.substr(2), kMaxBlockSize, offset)) throw unknown;
    Draft& area = prefix == "ED" ? drafts.inputs : prefix == "AD" ? drafts.outputs : drafts.flags;
    const char* area_name = prefix == "ED" ? "inputs" : prefix == "AD" ? "outputs" : "flags";
    const std::vector<uint8_t> bytes = ParseBytes(address, rest);
    Store(area, address, offset, bytes, kSysAreaSize, area_name, line,
          [&](std::size_t at) { return prefix.substr(0, 1) + "B" + std::to_string(at); });
    return;
  }

  const std::size_t dot = address.find('.');
  unsigned long number = 0;
  // Block numbers must be 1 to 65535, so the uint16_t cast below cannot wrap; "DB010" becomes DB10
  // in messages.
  if (prefix != "DB" || dot == std::string::npos ||
      !ParseDecimal(address.substr(2, dot - 2), 65535, number) || number == 0) {
    throw unknown;
  }
  const std::string block = "DB" + std::to_string(number);
  const std::string field = address.substr(dot + 1);
  // operator[] creates the draft on first mention, so even a lone SIZE line makes the block exist.
  Draft& area = drafts.blocks[static_cast<uint16_t>(number)];

  if (field == "SIZE") {
    unsigned long size = 0;
    if (!ParseDecimal(Trim(rest), kMaxBlockSize, size) || size == 0) {
      throw Failure{"size \"" + Trim(rest) + "\" of " + block + " is not a number from 1 to " +
                    std::to_string(kMaxBlockSize)};
    }
    if (area.size_line != 0) {
      throw Failure{block + ".SIZE is already set on line " + std::to_string(area.size_line)};
    }
    area.declared_size = size;
    area.size_line = line;
    return;
  }
  // The field must be DBD followed by a decimal offset, as in DB10.DBD4.
  if (field.compare(0, 3, "DBD") != 0 || !ParseDecimal(field.substr(3), kMaxBlockSize, offset)) {
    throw unknown;
  }
  const std::vector<uint8_t> bytes = ParseBytes(address, rest);
  Store(area, address, offset, bytes, kMaxBlockSize, "largest data block", line,
        [&](std::size_t at) { return block + ".DBB" + std::to_string(at); });
}

void Place(const Draft& draft, std::vector<uint8_t>& area) {
  // The area already holds kSysAreaSize zero bytes and Store kept the draft within that size, so
  // bytes the file never set stay zero.
  std::copy(draft.bytes.begin(), draft.bytes.end(), area.begin());
}

}  // namespace

SimDataResult ParseSimData(const std::string& text) {
  SimDataResult result;
  Drafts drafts;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    start = end + 1;
    ++line;
    // CR is removed before the comment is stripped, so CR LF files parse the same as LF files.
    if (!content.empty() && content.back() == '\r') content.pop_back();
    const std::size_t hash = content.find('#');
    if (hash != std::string::npos) content.erase(hash);
    const std::string statement = Trim(content);
    if (statement.empty()) continue;
    try {
      ParseStatement(statement, line, drafts);
    } catch (const Failure& failure) {
      // On failure ok stays false, and data keeps its zeroed default areas with no blocks.
      result.error_line = line;
      result.error = "line " + std::to_string(line) + ": " + failure.message;
      return result;
    }
  }

  Place(drafts.inputs, result.data.inputs);
  Place(drafts.outputs, result.data.outputs);
  Place(drafts.flags, result.data.flags);
  for (const auto& [number, draft] : drafts.blocks) {
    std::vector<uint8_t> bytes = draft.bytes;
    // A block with only SIZE 256 gets 256 zero bytes; one with four bytes at DBD100 and no SIZE
    // gets 104.
    bytes.resize(std::max({kMinBlockSize, draft.declared_size, draft.bytes.size()}));
    result.data.blocks.emplace(number, std::move(bytes));
  }
  result.ok = true;
  return result;
}

}  // namespace qm

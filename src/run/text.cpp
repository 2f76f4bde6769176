/*
 * Holds the 1-based, exact-match string helpers that the command-line and profile parsing are
 * built on.
 */
#include "run/text.h"

namespace qm {

std::string Copy(const std::string& text, int64_t pos, int64_t count) {
  // Positions below 1 count as 1, and substr stops at the end: Copy("abcdef", 0, 3) is "abc" and
  // Copy("abcdef", 5, 9) is "ef".
  if (pos < 1) pos = 1;
  if (count <= 0 || pos > static_cast<int64_t>(text.size())) return "";
  return text.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(count));
}

int64_t Pos(const std::string& needle, const std::string& text) {
  const size_t at = text.find(needle);
  // Pos(":", "* ED4: x") is 6.
  return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

bool Contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Trim(const std::string& text) {
  // Tabs, CR, LF and every other control code count as blanks.
  auto is_space = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string TextAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  // kMaxText cuts a longer tail to 99 characters.
  return text.substr(at + marker.size(), kMaxText);
}

std::string TextBefore(const std::string& text, char delimiter) {
  return TextBefore(text, std::string(1, delimiter));
}

std::string TextBefore(const std::string& text, const std::string& delimiter) {
  // An empty delimiter is found at 0 and gives "".
  const size_t at = text.find(delimiter);
  return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace qm

// Byte-string helpers with the conventions the whole sensor uses: positions
// count from 1, searches are exact and case-sensitive, and "the text after a
// marker" is at most 99 characters long.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

constexpr size_t kMaxText = 99;

// Characters from 1-based position `pos` on, at most `count` of them. Runs
// past the end give the rest; a position beyond the end gives "".
std::string Copy(const std::string& text, int64_t pos, int64_t count);

// 1-based position of the first occurrence of `needle`, 0 when absent.
int64_t Pos(const std::string& needle, const std::string& text);

bool Contains(const std::string& text, const std::string& needle);
bool StartsWith(const std::string& text, const std::string& prefix);

// Removes every character with a code of 32 or below from both ends.
std::string Trim(const std::string& text);

// The characters that follow the first occurrence of `marker`, at most 99;
// "" when the marker is absent.
std::string TextAfter(const std::string& text, const std::string& marker);

// What stands before the first `delimiter`; the whole text when there is none.
std::string TextBefore(const std::string& text, char delimiter);
std::string TextBefore(const std::string& text, const std::string& delimiter);

}  // namespace qm

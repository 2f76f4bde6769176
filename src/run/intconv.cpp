#include "run/intconv.h"

#include "report/fatal.h"

namespace qm {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two's-complement reading of a 32-bit pattern, spelled out so that it does
// not lean on implementation-defined narrowing.
int32_t FromPattern(uint32_t bits) {
  if (bits <= 0x7FFFFFFFu) return static_cast<int32_t>(bits);
  return static_cast<int32_t>(bits - 0x80000000u) + INT32_MIN;
}

}  // namespace

std::optional<int32_t> ParseInt(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  if (i >= n) return std::nullopt;  // no digits at all

  if (hex) {
    const size_t digits = n - i;
    if (digits > 8) return std::nullopt;
    uint32_t bits = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      bits = (bits << 4) | static_cast<uint32_t>(d);
    }
    // The sign negates the pattern; unsigned arithmetic wraps "-$80000000"
    // back onto itself instead of overflowing.
    if (negative) bits = 0u - bits;
    return FromPattern(bits);
  }

  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t ConvertInt(const std::string& text, const std::string& where,
                   const std::string& what) {
  const std::optional<int32_t> value = ParseInt(text);
  if (!value) {
    throw FatalError(where + ": " + what + " \"" + text + "\" is not a number");
  }
  return *value;
}

}  // namespace qm

#include "acquire/decode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "run/text.h"

namespace qm {

namespace {

constexpr int kDumpBytesPerLine = 16;
constexpr size_t kDumpFillWidth = 40;
constexpr int kRealDigits = 15;

constexpr uint32_t kExponentMask = 0x7F800000u;
constexpr uint32_t kFractionMask = 0x007FFFFFu;
constexpr uint32_t kQuietBit = 0x00400000u;

bool IsSignallingNan(uint32_t bits) {
  return (bits & kExponentMask) == kExponentMask &&
         (bits & kFractionMask) != 0 && (bits & kQuietBit) == 0;
}

uint32_t BigEndianWord(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) |
         (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) |
         static_cast<uint32_t>(bytes[3]);
}

// The eight digits of the DWord at 0-based `byte_index`. The image may be
// shorter than the block it should describe (or odd in length); what is
// missing reads as "0", so the DWord decodes as if those bytes were zero.
std::string DWordDigits(const std::string& hex_image, size_t byte_index) {
  std::string digits(8, '0');
  if (byte_index >= hex_image.size()) return digits;  // also keeps 2*i from overflowing
  const size_t first = 2 * byte_index;
  for (size_t i = 0; i < digits.size() && first + i < hex_image.size(); ++i) {
    digits[i] = hex_image[first + i];
  }
  return digits;
}

void DWordBytes(const std::string& digits, uint8_t (&bytes)[4]) {
  for (size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(HexToInt("00" + digits.substr(2 * i, 2)));
  }
}

// Plain decimal digits only: anything else (a hex letter of a nibble above 9)
// makes the BCD value invalid.
int64_t BcdValue(const std::string& digits) {
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string TypeFromChannel(const std::string& channel_text) {
  static const char* const kPatterns[][2] = {
      {";Int ", "DInt"}, {";DInt ", "DInt"}, {";Dint ", "Dint"},
      {";Bcd ", "Bcd"},  {";Real ", "Real"},
  };
  const std::string text = channel_text + " ";
  std::string type = "DInt";
  for (const auto& pattern : kPatterns) {
    if (Contains(text, pattern[0])) type = pattern[1];
  }
  return type;
}

// The order matters: when the line holds two type words, the later pattern
// of this list wins, not the later word of the line.
std::string TypeFromCommandLine(const std::string& param_line) {
  static const char* const kPatterns[][2] = {
      {",Int ", "DInt"}, {",DInt ", "DInt"}, {",Dint ", "Dint"},
      {",Bcd ", "Bcd"},  {",Real ", "Real"}, {",Int,", "DInt"},
      {",DInt,", "DInt"}, {",Dint,", "Dint"}, {",Bcd,", "Bcd"},
      {",Real,", "Real"},
  };
  const std::string text = param_line + " ";
  std::string type;
  for (const auto& pattern : kPatterns) {
    if (Contains(text, pattern[0])) type = pattern[1];
  }
  return type;
}

// name;unit;type -> ChannelName "name", UnitText "unit". Without ";" the
// name stays whole and the unit keeps the type's default.
void SplitChannelText(DecodedValue& value) {
  if (!Contains(value.ChannelName, ";")) return;
  value.UnitText = TextBefore(TextAfter(value.ChannelName, ";"), ';');
  value.ChannelName = TextBefore(value.ChannelName, ';');
}

}  // namespace

std::string DumpBytes(const uint8_t* bytes, int64_t count,
                      std::vector<std::string>& dump_lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string image;
  if (bytes == nullptr || count <= 0) return image;
  std::string line;
  for (int64_t i = 0; i < count; ++i) {
    const char high = kHex[bytes[i] >> 4];
    const char low = kHex[bytes[i] & 0x0F];
    image += high;
    image += low;
    line += high;
    line += low;
    line += ' ';
    if ((i + 1) % kDumpBytesPerLine == 0) {
      dump_lines.push_back("DMP " + line);
      line.clear();
    }
  }
  if (!line.empty()) {
    while (line.size() < kDumpFillWidth) line += " ..";
    dump_lines.push_back("DMP " + line);
  }
  return image;
}

int32_t HexToInt(const std::string& text) {
  static const std::string kDigits = "123456789ABCDEF";
  std::string digits = text;
  if (!digits.empty() && digits[0] == '$') digits = Copy(digits, 2, 4);
  if (digits.size() != 4) return 0;
  int32_t result = 0;
  for (char c : digits) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    result = result * 16 + static_cast<int32_t>(Pos(std::string(1, c), kDigits));
  }
  return result;
}

float BigEndianReal(const uint8_t* bytes, size_t index) {
  const uint32_t bits = BigEndianWord(bytes + index);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool RealText(float value, std::string& text) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (IsSignallingNan(bits)) {
    text.clear();
    return false;
  }
  if (std::isnan(value)) {
    text = "NAN";
    return true;
  }
  if (std::isinf(value)) {
    text = value < 0 ? "-INF" : "INF";
    return true;
  }
  if (value == 0.0f) {
    text = "0";
    return true;
  }

  // Every single is exactly a double, so printf rounds the exact value.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", kRealDigits - 1,
                static_cast<double>(value));
  // Collect the digits and the exponent without relying on the separator
  // that the C locale happens to print.
  std::string digits;
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  const int exponent = *p != '\0' ? static_cast<int>(std::strtol(p + 1, nullptr, 10)) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  const int digit_count = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent < kRealDigits) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (digit_count <= exponent + 1) {
      out += digits + std::string(static_cast<size_t>(exponent + 1 - digit_count), '0');
    } else {
      const size_t whole = static_cast<size_t>(exponent + 1);
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  } else {
    out += digits.substr(0, 1);
    if (digit_count > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  text = out;
  return true;
}

std::string CutToThreeDecimals(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  const size_t exponent = text.find_first_of("Ee", point);
  const std::string mantissa = text.substr(0, exponent);
  const std::string tail = exponent == std::string::npos ? "" : text.substr(exponent);
  return mantissa.substr(0, point + 4) + tail;
}

DecodedValue DecodeValue(const std::string& hex_image, size_t byte_index,
                         const std::string& channel_text,
                         const std::string& param_line) {
  DecodedValue result;
  result.ChannelName = channel_text;
  result.ValueType = TypeFromChannel(channel_text);
  const std::string command_type = TypeFromCommandLine(param_line);
  if (!command_type.empty()) result.ValueType = command_type;

  const std::string digits = DWordDigits(hex_image, byte_index);
  uint8_t bytes[4];
  DWordBytes(digits, bytes);

  if (result.ValueType == "Bcd") {
    result.BcdDigits = digits;
    result.UnitText = "Bcd";
    result.ValueText = std::to_string(BcdValue(digits));
  } else if (result.ValueType == "Real") {
    // Checked on the bit pattern: handing a signalling NaN on as a float may
    // quiet it on some targets.
    std::string text;
    if (IsSignallingNan(BigEndianWord(bytes)) ||
        !RealText(BigEndianReal(bytes, 0), text)) {
      text = "-1";
    }
    result.UnitText = "Real";
    result.ValueText = CutToThreeDecimals(text);
  } else {
    // Two's complement by arithmetic, not by a narrowing cast.
    const int64_t word = BigEndianWord(bytes);
    result.UnitText = "DInt";
    result.ValueText = std::to_string(word >= 0x80000000LL ? word - 0x100000000LL : word);
  }
  SplitChannelText(result);

  if (!command_type.empty()) result.UnitText = command_type;
  return result;
}

}  // namespace qm

// Decoding of the bytes read: hex dump, DInt, BCD and REAL values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// Returns the hex image of `count` bytes (two upper-case digits per byte, no
// separators) and appends the "DMP " trace messages (16 bytes a line, a short
// last line filled with " .." groups to at least 40 characters). A count of
// 0 or less gives "" and no line.
std::string DumpBytes(const uint8_t* bytes, int64_t count,
                      std::vector<std::string>& dump_lines);

// Four hex digits, optionally after "$", to 0..65535; any other length gives
// 0 and characters that are no hex digit count as 0.
int32_t HexToInt(const std::string& text);

// The IEEE 754 single whose most significant byte is bytes[index].
float BigEndianReal(const uint8_t* bytes, size_t index);

// Decimal text of a real: at most 15 significant digits, "." as separator,
// fixed notation from 0.0001 to below 1E15, else scientific (1.5E20, 1E-5);
// "0", "INF", "-INF", "NAN". False for a signalling NaN.
bool RealText(float value, std::string& text);

// Drops every digit after the third one behind the first "."; in scientific
// notation the exponent stays (1.23456E20 gives 1.234E20).
std::string CutToThreeDecimals(const std::string& text);

struct DecodedValue {
  std::string ValueType;    // "DInt", "Dint", "Bcd" or "Real"
  std::string ValueText;
  std::string UnitText;
  std::string ChannelName;  // the name cut from the channel text
  std::string BcdDigits;    // the digit text of a BCD decoding, else ""
};

// Decodes the DWord whose first byte has the 0-based `byte_index` in the
// block whose `hex_image` DumpBytes gave. `channel_text` is the profile's
// text for the DWord (name;unit;type), `param_line` the joined command line
// (its ",Int", ",DInt", ",Dint", ",Bcd" or ",Real" overrides every channel).
// Never reads past the hex image.
DecodedValue DecodeValue(const std::string& hex_image, size_t byte_index,
                         const std::string& channel_text,
                         const std::string& param_line);

}  // namespace qm

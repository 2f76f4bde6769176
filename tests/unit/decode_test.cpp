/*
 * Unit tests of byte decoding cover three functions. DumpBytes turns a block into a hex image and
 * trace lines of 16 bytes each, and HexToInt reads hex text. DecodeValue takes a DWord from the
 * image by byte index and shows it as DInt, Bcd or Real, using the channel text or a type given on
 * the command line. RealText and CutToThreeDecimals, the two steps behind Real values, are also
 * tested on their own with exact bit patterns from FloatFromBits.
 */
#include "acquire/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes 0 to count-1, so each position shows its own index in the hex image.
Bytes Sequence(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

// memcpy copies the bits unchanged, avoiding the aliasing rules a pointer cast would break, so
// exact patterns such as signalling NaNs reach the code under test.
float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The DWord sits at an odd byte index between uneven filler bytes, so a wrong
// offset into the hex image or a wrong byte order shows up as a wrong value.
constexpr size_t kDWordIndex = 5;

// Puts the four bytes after five fillers and before three, dumps the block and decodes at byte
// index 5. The default param_line names no type, so the channel text decides; the trace lines are
// discarded.
DecodedValue DecodeInBlock(const Bytes& dword, const std::string& channel_text,
                           const std::string& param_line = "Press3.prf Input,0,3") {
  Bytes block = {0x5A, 0xC3, 0x1E, 0x87, 0xF0};
  block.insert(block.end(), dword.begin(), dword.end());
  block.insert(block.end(), {0x69, 0x2D, 0xB4});
  std::vector<std::string> lines;
  const std::string image =
      DumpBytes(block.data(), static_cast<int64_t>(block.size()), lines);
  return DecodeValue(image, kDWordIndex, channel_text, param_line);
}

// Each line is "DMP " plus "XX " per byte. A short last line gets an extra blank and 14 minus n
// ".." groups for n = 2, 4 and 8, and none for 15. A zero or negative count gives an empty image
// and no lines.
TEST(DumpBytes, HexImageAndTraceLines) {
  struct Row {
    const char* name;
    Bytes bytes;
    int64_t count;
    std::string image;
    std::vector<std::string> lines;
  };
  const std::string first16 =
      "DMP 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
  const Row rows[] = {
      {"two bytes keep both digits", {0x0A, 0xFF}, 2, "0AFF",
       {"DMP 0A FF  .. .. .. .. .. .. .. .. .. .. .. .."}},
      {"four bytes, ten fill groups", {0x41, 0xB4, 0x07, 0x2A}, 4, "41B4072A",
       {"DMP 41 B4 07 2A  .. .. .. .. .. .. .. .. .. .."}},
      {"eight bytes", {0x41, 0xB4, 0, 0, 0, 0, 0, 0x2A}, 8, "41B400000000002A",
       {"DMP 41 B4 00 00 00 00 00 2A  .. .. .. .. .. .."}},
      {"fifteen bytes need no fill", Sequence(15), 15,
       "000102030405060708090A0B0C0D0E",
       {"DMP 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E "}},
      {"sixteen bytes", Sequence(16), 16, "000102030405060708090A0B0C0D0E0F",
       {first16}},
      {"twenty bytes", Sequence(20), 20,
       "000102030405060708090A0B0C0D0E0F10111213",
       {first16, "DMP 10 11 12 13  .. .. .. .. .. .. .. .. .. .."}},
      {"thirty-two bytes", Sequence(32), 32,
       "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
       {first16, "DMP 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "}},
      {"no bytes", Sequence(4), 0, "", {}},
      {"negative count", Sequence(4), -4, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    EXPECT_EQ(DumpBytes(row.bytes.data(), row.count, lines), row.image);
    EXPECT_EQ(lines, row.lines);
  }
}

// The rows expect exactly four characters, or the first four after '$', read as hex, with a
// non-hex character counting as 0 ("00G1" is 1, "0x1F" is 31). Any other length gives 0.
TEST(HexToInt, FourDigitsOptionallyAfterDollar) {
  const struct {
    const char* text;
    int32_t value;
  } rows[] = {
      {"12AB", 4779}, {"$00ff", 255}, {"$12345", 4660}, {"12345", 0},
      {"00G1", 1},    {"0x1F", 31},   {"$1", 0},        {"ffff", 65535},
      {"", 0},        {"$", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(HexToInt(row.text), row.value);
  }
}

// The rows expect a DWord read most significant byte first as a signed 32-bit number. Both
// "Pieces" without a type and "Pieces;Dint" decode this way and leave BcdDigits empty.
TEST(DecodeValue, DIntIsSignedBigEndian) {
  const struct {
    Bytes dword;
    const char* value;
  } rows[] = {
      {{0x00, 0x00, 0x04, 0xD2}, "1234"},
      {{0x00, 0x00, 0x12, 0x34}, "4660"},
      {{0x00, 0x12, 0x34, 0x56}, "1193046"},
      {{0x7F, 0xFF, 0xFF, 0xFF}, "2147483647"},
      {{0x80, 0x00, 0x00, 0x00}, "-2147483648"},
      {{0x99, 0x99, 0x99, 0x99}, "-1717986919"},
      {{0xFF, 0xFF, 0xFF, 0xFE}, "-2"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    for (const char* channel : {"Pieces", "Pieces;Dint"}) {
      SCOPED_TRACE(channel);
      const DecodedValue v = DecodeInBlock(row.dword, channel);
      EXPECT_EQ(v.ValueText, row.value);
      EXPECT_EQ(v.BcdDigits, "");
    }
  }
}

// BcdDigits is the hex text of the DWord, and ValueText is that text read as decimal, or -1 when
// it contains any of A to F.
TEST(DecodeValue, BcdReadsTheDigitTextAsDecimal) {
  const struct {
    Bytes dword;
    const char* digits;
    const char* value;
  } rows[] = {
      {{0x00, 0x00, 0x12, 0x34}, "00001234", "1234"},
      {{0x00, 0x12, 0x34, 0x56}, "00123456", "123456"},
      {{0x99, 0x99, 0x99, 0x99}, "99999999", "99999999"},
      {{0x00, 0x00, 0x00, 0x09}, "00000009", "9"},
      {{0x80, 0x00, 0x00, 0x00}, "80000000", "80000000"},
      {{0x00, 0x00, 0x04, 0xD2}, "000004D2", "-1"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFF", "-1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.digits);
    const DecodedValue v = DecodeInBlock(row.dword, "Level;Bcd");
    EXPECT_EQ(v.ValueType, "Bcd");
    EXPECT_EQ(v.BcdDigits, row.digits);
    EXPECT_EQ(v.ValueText, row.value);
  }
}

// The rows expect truncation after three decimals, without rounding ("3.141", "999.999"). Both
// zeros give "0", the infinities and quiet NaNs give INF, -INF and NAN, and a signalling NaN gives
// -1.
TEST(DecodeValue, RealIsCutToThreeDecimals) {
  const struct {
    Bytes dword;
    const char* value;
  } rows[] = {
      {{0x41, 0xB4, 0x00, 0x00}, "22.5"},
      {{0x3F, 0xC0, 0x00, 0x00}, "1.5"},
      {{0x41, 0x20, 0x00, 0x00}, "10"},
      {{0xC2, 0xC8, 0x00, 0x00}, "-100"},
      {{0xBF, 0x00, 0x00, 0x00}, "-0.5"},
      {{0x40, 0x49, 0x0F, 0xDB}, "3.141"},
      {{0x3D, 0xCC, 0xCC, 0xCD}, "0.100"},
      {{0x42, 0xF6, 0xE9, 0x79}, "123.456"},
      {{0x44, 0x79, 0xFF, 0xFF}, "999.999"},
      {{0x00, 0x00, 0x00, 0x00}, "0"},
      {{0x80, 0x00, 0x00, 0x00}, "0"},
      {{0x7F, 0x80, 0x00, 0x00}, "INF"},
      {{0xFF, 0x80, 0x00, 0x00}, "-INF"},
      {{0x7F, 0xC0, 0x00, 0x00}, "NAN"},
      {{0xFF, 0xC0, 0x00, 0x01}, "NAN"},
      {{0x7F, 0x80, 0x00, 0x01}, "-1"},  // signalling NaN
      {{0xFF, 0xA0, 0x00, 0x00}, "-1"},  // signalling NaN, sign set
      {{0x35, 0x80, 0x00, 0x00}, "9.536E-7"},  // 2^-20 keeps its exponent
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const DecodedValue v = DecodeInBlock(row.dword, "Temperature;Real");
    EXPECT_EQ(v.ValueType, "Real");
    EXPECT_EQ(v.ValueText, row.value);
  }
}

// The rows expect the name before the first ';' and the unit from the second part, or the type
// name when there is only one part. The type comes from the last part only when that part is
// exactly Real, Bcd or Dint; otherwise it is DInt. The value follows the type.
TEST(DecodeValue, NameAndUnitFromChannelText) {
  const struct {
    const char* channel;
    const char* type;
    const char* name;
    const char* unit;
    const char* value;  // of 41 20 00 00
  } rows[] = {
      {"Temperature;bar;Real", "Real", "Temperature", "bar", "10"},
      {"Pressure;Real", "Real", "Pressure", "Real", "10"},
      {"Pieces", "DInt", "Pieces", "DInt", "1092616192"},
      {"Speed;rpm;Int", "DInt", "Speed", "rpm", "1092616192"},
      {"Level;mm;Bcd", "Bcd", "Level", "mm", "41200000"},
      {"Mixed;;Bcd", "Bcd", "Mixed", "", "41200000"},
      {"Flow;l/min;Real;x", "DInt", "Flow", "l/min", "1092616192"},
      {"", "DInt", "", "DInt", "1092616192"},
      {"Pressure;real", "DInt", "Pressure", "real", "1092616192"},
      {"Count;Dint", "Dint", "Count", "Dint", "1092616192"},
      {"Heat;Real;Bcd", "Bcd", "Heat", "Real", "41200000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.channel);
    const DecodedValue v = DecodeInBlock({0x41, 0x20, 0x00, 0x00}, row.channel);
    EXPECT_EQ(v.ValueType, row.type);
    EXPECT_EQ(v.ChannelName, row.name);
    EXPECT_EQ(v.UnitText, row.unit);
    EXPECT_EQ(v.ValueText, row.value);
  }
}

// The unit keeps only its first 99 characters.
TEST(DecodeValue, UnitStopsAtNinetyNineCharacters) {
  const std::string unit(120, 'u');
  const DecodedValue v = DecodeInBlock({0x41, 0x20, 0x00, 0x00}, "Long;" + unit);
  EXPECT_EQ(v.ChannelName, "Long");
  EXPECT_EQ(v.UnitText, unit.substr(0, 99));
}

// The rows expect a fourth comma part of word 2 that reads Real, Int, Dint or Bcd to set both type
// and unit for any channel, with Int shown as DInt. Later parts and a '#' word are ignored. An
// unknown or lower-case word leaves the channel's own type and unit.
TEST(DecodeValue, CommandLineTypeOverridesEveryChannel) {
  const struct {
    const char* param_line;
    const char* channel;
    const char* type;
    const char* name;
    const char* unit;
    const char* value;  // of 41 20 00 00
  } rows[] = {
      {"Press3.prf Input,0,3,Real", "Pieces", "Real", "Pieces", "Real", "10"},
      {"Press3.prf Input,0,3,Real", "Temperature;bar;Real", "Real",
       "Temperature", "Real", "10"},
      {"Press3.prf Input,0,3,Real #note", "Pieces", "Real", "Pieces", "Real", "10"},
      {"Press3.prf Input,0,3,Int", "Level;mm;Bcd", "DInt", "Level", "DInt",
       "1092616192"},
      {"Press3.prf Input,0,3,Dint", "Pieces;kg", "Dint", "Pieces", "Dint",
       "1092616192"},
      {"Press3.prf Input,0,3,Bcd,Trace", "Temperature;bar;Real", "Bcd",
       "Temperature", "Bcd", "41200000"},
      {"Press3.prf Input,0,3,Bcd,Group,Real", "Pieces", "Bcd", "Pieces", "Bcd",
       "41200000"},
      {"Press3.prf Input,0,3,Realx", "Temperature;bar;Real", "Real",
       "Temperature", "bar", "10"},
      {"Press3.prf Input,0,3,real", "Pieces", "DInt", "Pieces", "DInt",
       "1092616192"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.param_line) + " / " + row.channel);
    const DecodedValue v =
        DecodeInBlock({0x41, 0x20, 0x00, 0x00}, row.channel, row.param_line);
    EXPECT_EQ(v.ValueType, row.type);
    EXPECT_EQ(v.ChannelName, row.name);
    EXPECT_EQ(v.UnitText, row.unit);
    EXPECT_EQ(v.ValueText, row.value);
  }
}

// Missing digits count as 0, so "41B4" at index 0 reads as 41 B4 00 00. Index 1 starts at
// character 2. An index past the end gives 0, even at SIZE_MAX. BcdDigits copies the eight
// characters as they stand, including any non-hex ones.
TEST(DecodeValue, ShortOrOddHexImageReadsMissingDigitsAsZero) {
  const struct {
    const char* image;
    size_t index;
    const char* channel;
    const char* value;
    const char* digits;
  } rows[] = {
      {"41B4", 0, "T;Real", "22.5", ""},
      {"41B4", 0, "P", "1102315520", ""},
      {"41B", 0, "P", "1102053376", ""},
      {"1234", 0, "L;Bcd", "12340000", "12340000"},
      {"0A0B0C", 1, "L;Bcd", "-1", "0B0C0000"},
      {"41B4", 1000, "P", "0", ""},
      {"41B4", std::numeric_limits<size_t>::max(), "L;Bcd", "0", "00000000"},
      {"", 0, "T;Real", "0", ""},
      {"ZZ12345G", 0, "P", "1193040", ""},
      {"ZZ12345G", 0, "L;Bcd", "-1", "ZZ12345G"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.image) + " @" + std::to_string(row.index) +
                 " " + row.channel);
    const DecodedValue v = DecodeValue(row.image, row.index, row.channel, "");
    EXPECT_EQ(v.ValueText, row.value);
    EXPECT_EQ(v.BcdDigits, row.digits);
  }
}

// The rows expect up to fifteen significant digits, with fixed notation from 0.0001 up to just
// below 1E15 and scientific notation with "E" outside that range. Trailing fraction zeros are
// dropped. The cut then keeps three decimals of the mantissa, plus the exponent.
TEST(RealText, FifteenDigitsFixedOrScientific) {
  const struct {
    const char* name;
    uint32_t bits;
    const char* text;
    const char* cut;
  } rows[] = {
      {"integral, no point", 0x47C35000, "100000", "100000"},
      {"fraction", 0x42F6E979, "123.456001281738", "123.456"},
      {"largest below 1E15", 0x58635FA9, "999999986991104", "999999986991104"},
      {"next above 1E15", 0x58635FAA, "1.00000005409997E15", "1.000E15"},
      {"nearest to 0.0001 lies below", 0x38D1B717, "9.99999974737875E-5", "9.999E-5"},
      {"next above 0.0001", 0x38D1B718, "0.000100000004749745", "0.000"},
      {"nearest to 1.5E20", 0x61021AB1, "1.50000003006132E20", "1.500E20"},
      {"nearest to 1E-5", 0x3727C5AC, "9.99999974737875E-6", "9.999E-6"},
      {"trailing zeros dropped", 0xB5800000, "-9.5367431640625E-7", "-9.536E-7"},
      {"largest single", 0x7F7FFFFF, "3.40282346638529E38", "3.402E38"},
      {"smallest denormal", 0x00000001, "1.40129846432482E-45", "1.401E-45"},
      {"negative zero", 0x80000000, "0", "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    ASSERT_TRUE(RealText(FloatFromBits(row.bits), text));
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(CutToThreeDecimals(text), row.cut);
  }
}

// Failing here is what DecodeValue shows as -1 for a signalling NaN.
TEST(RealText, SignallingNanFails) {
  std::string text;
  EXPECT_FALSE(RealText(FloatFromBits(0x7F800001), text));
}

// The cut keeps at most three digits after the point, plus everything from 'E' on. Texts with
// fewer digits, or with no point, stay unchanged.
TEST(RealText, CutKeepsExponentAndShortTexts) {
  const struct {
    const char* text;
    const char* cut;
  } rows[] = {
      {"3.14159274101257", "3.141"}, {"0.100000001490116", "0.100"},
      {"22.5", "22.5"},              {"-1", "-1"},
      {"INF", "INF"},                {"1.5E20", "1.5E20"},
      {"1E-5", "1E-5"},              {"1.23456E20", "1.234E20"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CutToThreeDecimals(row.text), row.cut);
  }
}

}  // namespace
}  // namespace qm

/*
 * Checks by table which texts ParseInt turns into an int32 and which it rejects, and the
 * FatalError message of ConvertInt. Per the rows, only leading blanks are allowed, then one sign,
 * then decimal digits or hex after '$', 'x', 'X' or '0x'; anything trailing, even a blank, rejects
 * the text.
 */
#include "run/intconv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/fatal.h"

namespace qm {
namespace {

TEST(IntConv, ParseIntAcceptsAndRejects) {
  struct Row {
    std::string text;
    std::optional<int32_t> value;
  };
  // Decimal must fit int32 whatever its leading zeros, but hex is capped at eight digits and read
  // as a 32-bit pattern, so $FFFFFFFF is -1 and a sign then negates it: -$FFFFFFFF gives 1.
  const Row rows[] = {
      {"0", 0},
      {"17", 17},
      {"007", 7},
      {"  42", 42},
      {"+5", 5},
      {"-5", -5},
      {"  -12", -12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"00000000002147483647", 2147483647},
      {"$1F", 31},
      {"$ff", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x7fffffff", 2147483647},
      {"0XAbCd", 0xABCD},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$10", -16},
      {"+$10", 16},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$00000001", 1},
      {" $20", 32},
      // Rejected.
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-0x", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"$000000001", std::nullopt},
      {"0 ", std::nullopt},
      {"12\t", std::nullopt},
      {"\t12", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"4x", std::nullopt},
      {"1.5", std::nullopt},
      {"$1G", std::nullopt},
      {"0x$1", std::nullopt},
      {"$-1", std::nullopt},
      {"12,No=2", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"\xB9", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text \"" + row.text + "\"");
    EXPECT_EQ(ParseInt(row.text), row.value);
  }
}

TEST(IntConv, ConvertIntNamesWhereWhatAndText) {
  // The message is where, then what, then the quoted text, all fixed by the caller's arguments.
  EXPECT_EQ(ConvertInt(" -$10", "command line", "count"), -16);
  try {
    ConvertInt("4x", "Press3.prf:12", "channel offset");
    FAIL() << "no FatalError";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(),
                 "Press3.prf:12: channel offset \"4x\" is not a number");
  }
}

}  // namespace
}  // namespace qm

// The client binding's own arithmetic and texts, against the scripted fake.
#include <gtest/gtest.h>

#include "fake_cli.h"
#include "plc/s7_client.h"

namespace qm {
namespace {

// The fields go straight into std::tm, so the year counts from 1900 and the month from 0:
// Clock(124, 1, 29) is 29 Feb 2024.
std::tm Clock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The rows expect a day count with 30 Dec 1899 as 0, the time of day as a fraction of 86400
// seconds, and 0.0 for any out-of-range field. Example: 14:05:09 is 50709 seconds.
TEST(Binding, PlcClockToDateTime) {
  struct Row {
    const char* what;
    std::tm clock;
    double expected;
  } rows[] = {
      {"29 Feb 2024", Clock(124, 1, 29), 45351.0},
      {"no 29 Feb in 2023", Clock(123, 1, 29), 0.0},
      {"1 Jan 1900", Clock(0, 0, 1), 2.0},
      {"30 Dec 1899", Clock(-1, 11, 30), 0.0},
      {"31 Dec 1899 is day 1", Clock(-1, 11, 31), 1.0},
      {"month 11 is December", Clock(122, 11, 31), 44926.0},
      {"noon adds a half", Clock(124, 1, 29, 12), 45351.5},
      {"18 Jan 2022 14:05:09", Clock(122, 0, 18, 14, 5, 9), 44579.0 + 50709.0 / 86400.0},
      {"hour 24", Clock(124, 0, 1, 24), 0.0},
      {"minute 60", Clock(124, 0, 1, 0, 60), 0.0},
      {"day 0", Clock(124, 0, 0), 0.0},
      {"month 12", Clock(124, 12, 1), 0.0},
      {"1900 is no leap year", Clock(0, 1, 29), 0.0},
      {"2000 is a leap year", Clock(100, 1, 29), 36585.0},
      {"year 10000", Clock(8100, 0, 1), 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_DOUBLE_EQ(PlcClockToDateTime(row.clock), row.expected);
  }
}

// A nonzero error_text_code selects the fallback text, and a text with no terminator is expected
// to be cut at 1024 characters.
TEST(Binding, ErrorTextFallsBackAndStopsAtTheBufferEnd) {
  fake::Reset();
  fake::script().error_text = "ISO : some text";
  EXPECT_EQ(ErrorText(5), "ISO : some text");
  fake::script().error_text_code = 1;
  EXPECT_EQ(ErrorText(5), "LIB : Error getting text");
  fake::script().error_text_code = 0;
  fake::script().error_text_unterminated = true;
  EXPECT_EQ(ErrorText(5), std::string(1024, 'x'));
}

// A nonzero clock_code must leave value at 7.0; on success, noon on 1 Jan 1900 gives 2 + 0.5.
TEST(Binding, ClockIsStoredOnlyWhenTheCallSucceeds) {
  fake::Reset();
  TS7Client client;
  double value = 7.0;
  fake::script().clock_code = 0x02200000;
  EXPECT_EQ(client.GetPlcDateTime(value), 0x02200000);
  EXPECT_EQ(value, 7.0);
  fake::script().clock_code = 0;
  fake::script().clock = Clock(0, 0, 1, 12);
  EXPECT_EQ(client.GetPlcDateTime(value), 0);
  EXPECT_EQ(value, 2.5);
}

// Connected must need both a zero code and a nonzero flag; the PDU sizes are passed through as
// scripted.
TEST(Binding, ConnectedNeedsCodeZeroAndAFlag) {
  fake::Reset();
  TS7Client client;
  fake::script().connected_flags = {1};
  fake::script().connected_code = 3;
  EXPECT_FALSE(client.Connected());
  fake::script().connected_code = 0;
  EXPECT_TRUE(client.Connected());
  fake::script().connected_flags = {0};
  EXPECT_FALSE(client.Connected());
  fake::script().pdu_requested = 960;
  fake::script().pdu_negotiated = 480;
  EXPECT_EQ(client.PduRequested(), 960);
  EXPECT_EQ(client.PduNegotiated(), 480);
}

}  // namespace
}  // namespace qm

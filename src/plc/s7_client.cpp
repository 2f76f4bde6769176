#include "plc/s7_client.h"

#include <cstring>

namespace qm {

namespace {

// The library keeps at most 15 characters of an address (its buffer has 16
// bytes and is left unterminated by a longer text), and a NUL ends the text
// early: either way the connection would go to another address than the one
// the profile names. Such an address becomes the empty text, which the
// library refuses as invalid.
constexpr size_t kMaxAddressLength = 15;

std::string LibraryAddress(const std::string& address) {
  if (address.size() > kMaxAddressLength || address.find('\0') != std::string::npos) {
    return std::string();
  }
  return address;
}

// The remote TSAP carries the rack in 3 bits and the slot in 5; the library
// would fold larger values (with int arithmetic that can overflow) into
// another rack, slot or connection type.
bool FitsTheTsap(int rack, int slot) { return rack >= 0 && rack <= 7 && slot >= 0 && slot <= 31; }

// A read request carries the block number and the element count in 16 bits
// and the start as a 24-bit address (in bits, or in elements for bits,
// timers and counters); the library cuts larger values to fit, so that the
// PLC would serve another address than the one asked for.
bool FitsTheRequest(const TS7DataItem& item) {
  const bool counts_elements = item.WordLen == S7WLBit || item.WordLen == S7WLTimer ||
                               item.WordLen == S7WLCounter || item.Area == S7AreaTM ||
                               item.Area == S7AreaCT;
  const int64_t start = counts_elements ? int64_t{item.Start} : int64_t{item.Start} * 8;
  const bool block_fits = item.Area != S7AreaDB || (item.DBNumber >= 0 && item.DBNumber <= 0xFFFF);
  return start >= 0 && start <= 0xFFFFFF && item.Amount >= 0 && item.Amount <= 0xFFFF &&
         block_fits;
}

constexpr int kInvalidParams = static_cast<int>(errCliInvalidParams);

}  // namespace

TS7Client::TS7Client() : handle_(Cli_Create()) {}

TS7Client::~TS7Client() { Cli_Destroy(&handle_); }

int TS7Client::SetConnectionType(uint16_t connection_type) {
  return Cli_SetConnectionType(handle_, connection_type);
}

int TS7Client::ConnectTo(const std::string& address, int rack, int slot) {
  if (!FitsTheTsap(rack, slot)) return kInvalidParams;
  return Cli_ConnectTo(handle_, LibraryAddress(address).c_str(), rack, slot);
}

int TS7Client::SetConnectionParams(const std::string& address, uint16_t local_tsap,
                                   uint16_t remote_tsap) {
  return Cli_SetConnectionParams(handle_, LibraryAddress(address).c_str(), local_tsap,
                                 remote_tsap);
}

int TS7Client::Connect() { return Cli_Connect(handle_); }

int TS7Client::Disconnect() { return Cli_Disconnect(handle_); }

int TS7Client::SetRemotePort(uint16_t port) {
  return Cli_SetParam(handle_, p_u16_RemotePort, &port);
}

bool TS7Client::Connected() {
  int flag = 0;
  return Cli_GetConnected(handle_, &flag) == 0 && flag != 0;
}

int TS7Client::PduRequested() {
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(handle_, &requested, &negotiated);
  return requested;
}

int TS7Client::PduNegotiated() {
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(handle_, &requested, &negotiated);
  return negotiated;
}

int TS7Client::GetPlcDateTime(double& date_time) {
  std::tm clock{};
  const int code = Cli_GetPlcDateTime(handle_, &clock);
  if (code == 0) date_time = PlcClockToDateTime(clock);
  return code;
}

int TS7Client::ReadMultiVars(TS7DataItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    if (!FitsTheRequest(items[i])) return kInvalidParams;
  }
  return Cli_ReadMultiVars(handle_, items, count);
}

std::string ErrorText(int code) {
  constexpr int kTextSize = 1024;
  char text[kTextSize];
  std::memset(text, 0, sizeof text);
  if (Cli_ErrorText(code, text, kTextSize) != 0) return "LIB : Error getting text";
  // The library may fill the whole buffer without a terminating zero.
  return std::string(text, strnlen(text, kTextSize));
}

namespace {

bool IsLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 30.12.1899 to the given valid date of the proleptic Gregorian calendar.
int64_t DayNumber(unsigned year, unsigned month, unsigned day) {
  // Days since 1.1.0001 (day 1), then shifted to the 1899 epoch.
  const int64_t y = static_cast<int64_t>(year) - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (unsigned m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;
  constexpr int64_t kEpoch = 693594;  // days from 1.1.0001 up to 30.12.1899
  return days - kEpoch;
}

}  // namespace

double PlcClockToDateTime(const std::tm& clock) {
  // Each field is taken as its low 16 bits, the sums formed in 16 bits.
  const auto low16 = [](int value) { return static_cast<uint16_t>(value); };
  const unsigned year = static_cast<uint16_t>(low16(clock.tm_year) + 1900u);
  const unsigned month = static_cast<uint16_t>(low16(clock.tm_mon) + 1u);
  const unsigned day = low16(clock.tm_mday);
  const unsigned hour = low16(clock.tm_hour);
  const unsigned minute = low16(clock.tm_min);
  const unsigned second = low16(clock.tm_sec);
  const bool date_ok = year >= 1 && year <= 9999 && month >= 1 && month <= 12 &&
                       day >= 1 && day <= DaysInMonth(year, month);
  const bool time_ok = hour <= 23 && minute <= 59 && second <= 59;
  if (!date_ok || !time_ok) return 0.0;
  const double millis = hour * 3600000.0 + minute * 60000.0 + second * 1000.0;
  return static_cast<double>(DayNumber(year, month, day)) + millis / 86400000.0;
}

}  // namespace qm

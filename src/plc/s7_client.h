// The only place that calls the Snap7 client library.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "snap7.h"

namespace qm {

// Owns the one client handle of a run. Each method is one library call and
// hands back the library's result code unchanged; values that the library
// would cut to fit its telegrams (a rack, slot, start, block number or count
// out of range) are refused with the library's own code for invalid
// parameters instead, before anything is sent.
class TS7Client {
 public:
  TS7Client();
  ~TS7Client();
  TS7Client(const TS7Client&) = delete;
  TS7Client& operator=(const TS7Client&) = delete;

  int SetConnectionType(uint16_t connection_type);
  int ConnectTo(const std::string& address, int rack, int slot);
  int SetConnectionParams(const std::string& address, uint16_t local_tsap,
                          uint16_t remote_tsap);
  int Connect();
  int Disconnect();
  // The TCP port of the PLC for the next connection.
  int SetRemotePort(uint16_t port);
  // True only when the library answers with 0 and a non-zero flag.
  bool Connected();
  int PduRequested();
  int PduNegotiated();
  // Stores the PLC clock as a date-time value on success only.
  int GetPlcDateTime(double& date_time);
  int ReadMultiVars(TS7DataItem* items, int count);

 private:
  S7Object handle_;
};

// The library's text for `code`, or "LIB : Error getting text".
std::string ErrorText(int code);

// Days since 30.12.1899 plus the time of day as a fraction; 0 for an
// impossible date or time.
double PlcClockToDateTime(const std::tm& clock);

}  // namespace qm

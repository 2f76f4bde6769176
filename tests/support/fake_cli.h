// A scripted stand-in for the Snap7 client functions, linked into the unit
// tests in place of the library, for what a real server cannot do on demand.
#pragma once

#include <array>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "snap7.h"

namespace fake {

struct Script {
  // Codes of successive ConnectTo / Connect calls (0 once exhausted).
  std::deque<int> connect_codes;
  // Flags of successive GetConnected calls (last one repeats; 1 when empty).
  std::deque<int> connected_flags;
  int connected_code = 0;
  int pdu_requested = 480;
  int pdu_negotiated = 240;
  int clock_code = 0;
  std::tm clock{};
  bool clock_throws = false;
  int read_code = 0;
  std::array<int, 6> item_results{};
  std::array<std::vector<uint8_t>, 6> item_bytes;
  int error_text_code = 0;
  std::string error_text = "TCP : Connection refused";
  bool error_text_unterminated = false;
};

struct Record {
  std::vector<std::string> calls;  // e.g. "ConnectTo 192.0.2.10 0 2"
  std::vector<TS7DataItem> items;  // the last ReadMultiVars request
  int read_calls = 0;
  bool destroyed = false;
};

// Resets script and record; call at the start of every test.
void Reset();
Script& script();
Record& record();

}  // namespace fake

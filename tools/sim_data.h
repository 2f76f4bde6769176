// What the simulated PLC serves, read from a small text file.
//
// Data file format (one statement per line):
//
//   # a comment; "#" starts a comment anywhere on a line
//   ED0: 41 B4 00 00          process inputs from byte 0
//   AD4: 00 00 00 2A          process outputs from byte 4
//   MD8: 12 34 56 78          flags ("Merker") from byte 8
//   DB10.DBD4: 00 00 04 D2    data block 10 from byte 4
//   DB11.SIZE: 256            data block 11 holds at least 256 bytes
//
// - The decimal number after the area is the offset of the first byte; any
//   number (at least one) of two-digit hex bytes follows, separated by blanks
//   or tabs. The "D" of ED/AD/MD/DBD is only the habit of naming DWords: a
//   line may set any number of bytes.
// - Inputs, outputs and flags always hold kSysAreaSize bytes, zero where the
//   file sets nothing. Timers and counters hold kTimerCounterSize zero bytes.
// - A data block exists only when the file names it. Its size is the largest
//   of kMinBlockSize, its SIZE line and the end of the highest byte set, at
//   most kMaxBlockSize. Reading a block the file does not name fails, which is
//   how a scan gets "no data" for a block.
// - Block numbers run from 1 to 65535. A byte may be set only once, and a
//   block's SIZE only once; either mistake is an error rather than a silent
//   overwrite.
// - Blank lines are ignored; lines may end in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qm {

constexpr std::size_t kSysAreaSize = 1024;
constexpr std::size_t kTimerCounterSize = 512;
constexpr std::size_t kMinBlockSize = 64;
constexpr std::size_t kMaxBlockSize = 65535;  // the server's area size is 16 bits

struct SimData {
  std::vector<uint8_t> inputs = std::vector<uint8_t>(kSysAreaSize);
  std::vector<uint8_t> outputs = std::vector<uint8_t>(kSysAreaSize);
  std::vector<uint8_t> flags = std::vector<uint8_t>(kSysAreaSize);
  // Block number to its bytes, already at the final size.
  std::map<uint16_t, std::vector<uint8_t>> blocks;
};

struct SimDataResult {
  bool ok = false;
  SimData data;
  int error_line = 0;      // 1-based line of the first error
  std::string error;       // "line N: what is wrong"
};

// Reads a data file's text; stops at the first bad line.
SimDataResult ParseSimData(const std::string& text);

}  // namespace qm

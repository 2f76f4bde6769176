// scan_floor: the library's share of one scan and nothing else.
//
// Makes the Snap7 calls a scan of the sensor makes, in the same order and
// with the same six-item read, but reads no profile, decodes nothing and
// prints nothing. Whatever a sensor scan costs above this program is the
// sensor's own; what this program costs is the floor.
//
//   scan_floor ADDRESS PORT START BYTES DB
//
// Exit code 0 when every call succeeded, 1 when one failed (named on
// standard error), 2 for bad arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "snap7.h"

namespace {

bool ToInt(const char* text, long min, long max, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < min || parsed > max) return false;
  value = static_cast<int>(parsed);
  return true;
}

int Failed(const char* call, int code) {
  std::fprintf(stderr, "scan_floor: %s failed with 0x%X\n", call, static_cast<unsigned>(code));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int start = 0;
  int bytes = 0;
  int db = 0;
  // The sensor's largest request per item is 128 bytes.
  if (argc != 6 || !ToInt(argv[2], 1, 65535, port) || !ToInt(argv[3], 0, 65535, start) ||
      !ToInt(argv[4], 0, 128, bytes) || !ToInt(argv[5], 0, 65535, db)) {
    std::fputs("usage: scan_floor ADDRESS PORT START BYTES DB\n", stderr);
    return 2;
  }
  uint8_t inputs[128] = {};
  uint8_t outputs[128] = {};
  uint8_t flags[128] = {};
  uint8_t timers[16] = {};
  uint8_t counters[16] = {};
  uint8_t data_block[128] = {};
  TS7DataItem items[6] = {
      {S7AreaPE, S7WLByte, 0, 0, start, bytes, inputs},
      {S7AreaPA, S7WLByte, 0, 0, start, bytes, outputs},
      {S7AreaMK, S7WLByte, 0, 0, start, bytes, flags},
      {S7AreaTM, S7WLTimer, 0, 0, 0, 1, timers},
      {S7AreaCT, S7WLCounter, 0, 0, 0, 1, counters},
      {S7AreaDB, S7WLByte, 0, db, start, bytes, data_block},
  };

  S7Object client = Cli_Create();
  uint16_t remote_port = static_cast<uint16_t>(port);
  int code = Cli_SetParam(client, p_u16_RemotePort, &remote_port);
  if (code == 0) code = Cli_SetConnectionType(client, 1);  // PG, as the sensor's default
  if (code != 0) return Failed("set-up", code);
  code = Cli_ConnectTo(client, argv[1], 0, 2);
  if (code != 0) return Failed("Cli_ConnectTo", code);
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(client, &requested, &negotiated);
  std::tm clock{};
  code = Cli_GetPlcDateTime(client, &clock);
  if (code != 0) return Failed("Cli_GetPlcDateTime", code);
  code = Cli_ReadMultiVars(client, items, 6);
  if (code != 0) return Failed("Cli_ReadMultiVars", code);
  Cli_Disconnect(client);
  Cli_Destroy(&client);
  return 0;
}

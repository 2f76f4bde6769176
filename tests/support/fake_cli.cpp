/*
 * Supplies the Snap7 client C functions with behaviour taken from one process-wide Script, logging
 * each call into one Record. Most calls append their name and arguments to record().calls, and
 * their results come from script fields. A test calls Reset, fills script(), runs the code under
 * test, then inspects record(). Connect codes are used up one per ConnectTo or Connect call, from
 * a single shared queue.
 */
#include "fake_cli.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fake {

namespace {
// State shared by every fake call in the process; Reset replaces both with defaults.
Script g_script;
Record g_record;

void Log(const std::string& call) { g_record.calls.push_back(call); }

// ConnectTo and Connect draw from this one queue, so a retry sees the next code; an empty queue
// means 0.
int NextConnectCode() {
  if (g_script.connect_codes.empty()) return 0;
  const int code = g_script.connect_codes.front();
  g_script.connect_codes.pop_front();
  return code;
}
}  // namespace

void Reset() {
  g_script = Script{};
  g_record = Record{};
}
Script& script() { return g_script; }
Record& record() { return g_record; }

}  // namespace fake

using fake::g_record;
using fake::g_script;
using fake::Log;

S7Object S7API Cli_Create() {
  Log("Create");
  // A fixed handle; nothing is allocated.
  return 42;
}

void S7API Cli_Destroy(S7Object* client) {
  Log("Destroy");
  g_record.destroyed = true;
  *client = 0;
}

int S7API Cli_SetConnectionType(S7Object, word connection_type) {
  Log("SetConnectionType " + std::to_string(connection_type));
  return 0;
}

int S7API Cli_ConnectTo(S7Object, const char* address, int rack, int slot) {
  Log(std::string("ConnectTo ") + address + " " + std::to_string(rack) + " " +
      std::to_string(slot));
  return fake::NextConnectCode();
}

int S7API Cli_SetConnectionParams(S7Object, const char* address, word local, word remote) {
  Log(std::string("SetConnectionParams ") + address + " " + std::to_string(local) + " " +
      std::to_string(remote));
  return 0;
}

int S7API Cli_Connect(S7Object) {
  Log("Connect");
  return fake::NextConnectCode();
}

int S7API Cli_Disconnect(S7Object) {
  Log("Disconnect");
  return 0;
}

int S7API Cli_SetParam(S7Object, int param, void* value) {
  if (param == p_u16_RemotePort) {
    Log("SetRemotePort " + std::to_string(*static_cast<uint16_t*>(value)));
  } else {
    Log("SetParam " + std::to_string(param));
  }
  return 0;
}

// The front flag is popped only while more than one remain, so the last one repeats. This call is
// not logged.
int S7API Cli_GetConnected(S7Object, int* connected) {
  if (g_script.connected_flags.empty()) {
    *connected = 1;
  } else {
    *connected = g_script.connected_flags.front();
    if (g_script.connected_flags.size() > 1) g_script.connected_flags.pop_front();
  }
  return g_script.connected_code;
}

int S7API Cli_GetPduLength(S7Object, int* requested, int* negotiated) {
  *requested = g_script.pdu_requested;
  *negotiated = g_script.pdu_negotiated;
  return 0;
}

int S7API Cli_GetPlcDateTime(S7Object, tm* date_time) {
  Log("GetPlcDateTime");
  if (g_script.clock_throws) throw std::runtime_error("clock fault");
  // The scripted time is written only when the scripted code is 0.
  if (g_script.clock_code == 0) *date_time = g_script.clock;
  return g_script.clock_code;
}

int S7API Cli_ReadMultiVars(S7Object, PS7DataItem items, int count) {
  Log("ReadMultiVars " + std::to_string(count));
  ++g_record.read_calls;
  // The request is recorded before read_code is checked, so tests see it even for a failing read.
  // Each of the first six items gets its scripted result, and a successful item receives at most
  // Amount scripted bytes.
  g_record.items.assign(items, items + count);
  if (g_script.read_code != 0) return g_script.read_code;
  for (int i = 0; i < count && i < 6; ++i) {
    items[i].Result = g_script.item_results[static_cast<size_t>(i)];
    if (items[i].Result != 0) continue;
    const std::vector<uint8_t>& bytes = g_script.item_bytes[static_cast<size_t>(i)];
    const size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(std::max(items[i].Amount, 0)));
    if (n > 0) std::memcpy(items[i].pdata, bytes.data(), n);
  }
  return 0;
}

int S7API Cli_ErrorText(int, char* text, int text_length) {
  if (g_script.error_text_code != 0) return g_script.error_text_code;
  if (g_script.error_text_unterminated) {
    // Fills the whole buffer with 'x' and writes no terminating zero.
    std::memset(text, 'x', static_cast<size_t>(text_length));
    return 0;
  }
  std::strncpy(text, g_script.error_text.c_str(), static_cast<size_t>(text_length));
  return 0;
}

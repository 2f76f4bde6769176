#include "acquire/read_area.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "acquire/decode.h"
#include "plc/connection.h"
#include "plc/s7_client.h"
#include "report/channel.h"
#include "report/trace.h"
#include "run/text.h"

namespace qm {

namespace {

constexpr int kFlagLimitBytes = 8;
// The library copies as many bytes as the PLC's answer claims for an item,
// whatever was asked, and that claim has 16 bits: every buffer takes the
// largest, so that no answer can write past it. Only the bytes asked for are
// dumped and decoded.
constexpr size_t kItemBufferBytes = 65536;

struct Block {
  const char* dump_title;
  const NameTable* names;
  std::string label_prefix;
};

// Hex-dumps the block's bytes into the trace and keeps their image for the
// decoding of its DWords.
void DumpBlock(RunState& rs, const uint8_t* bytes, int64_t count) {
  std::vector<std::string> lines;
  rs.HexImage = DumpBytes(bytes, count, lines);
  for (const std::string& line : lines) TraceLine(rs, line);
}

void WalkBlock(RunState& rs, const Block& block, const TS7DataItem& item,
               const uint8_t* buffer, int64_t buffer_bytes) {
  const int64_t start = rs.StartOffset;
  const int64_t end = rs.AreaWord == "OverView" ? start : start + rs.Amount - 1;
  TraceLine(rs, block.dump_title);
  if (item.Result != 0) {
    // Bytes of a failed item are stale zeros: show no value for them.
    TraceLine(rs, "DMP No Data...");
    return;
  }
  DumpBlock(rs, buffer, std::min<int64_t>(rs.Amount, buffer_bytes));
  const bool trace_bcd = Contains(rs.ParamLine + " ", ",Trace ");
  for (int64_t offset = start; offset <= end; offset += 4) {
    const int64_t index = offset - start;
    if (index + 4 > buffer_bytes) break;  // never past what was read
    const int64_t name_index = offset - rs.NameBase;
    rs.ChannelName = name_index >= 0 && name_index < kNameSlots
                         ? (*block.names)[static_cast<size_t>(name_index)]
                         : std::string();
    const DecodedValue value = DecodeValue(rs.HexImage, static_cast<size_t>(index),
                                           rs.ChannelName, rs.ParamLine);
    rs.ValueType = value.ValueType;
    rs.ValueText = value.ValueText;
    rs.UnitText = value.UnitText;
    rs.ChannelName = value.ChannelName;
    if (trace_bcd && value.ValueType == "Bcd") TraceLine(rs, "->" + value.BcdDigits);
    const std::string label =
        block.label_prefix + std::to_string(offset) + ": " + rs.ChannelName;
    WriteChannel(rs, label, rs.ValueText, rs.UnitText);
  }
}

}  // namespace

void ReadArea(RunState& rs, const std::string& area_word) {
  if (area_word == "Merker" && rs.Amount > kFlagLimitBytes) {
    TraceLine(rs, "Wrn Maximal 8 Bytes for Merkers supported !");
    rs.Amount = kFlagLimitBytes;
  }
  TraceLine(rs, "VAR xPrx=" + rs.AreaSpec);
  TraceLine(rs, "VAR xFrm=" + std::to_string(rs.StartOffset) + ",xCnt=" +
                    std::to_string(rs.Amount) + ",xTyp=" + area_word);

  // The request never asks for more than the largest area read, nor for a
  // negative amount.
  const int request_bytes =
      static_cast<int>(std::clamp<int64_t>(rs.Amount, 0, kAreaBufferBytes));
  // One zeroed block for all six buffers: calloc of this size gets fresh
  // zero pages from the system, so only the pages the read touches cost.
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::calloc(6, kItemBufferBytes)), &std::free);
  if (!block) throw std::bad_alloc();
  uint8_t* const inputs = block.get();
  uint8_t* const outputs = inputs + kItemBufferBytes;
  uint8_t* const flags = outputs + kItemBufferBytes;
  uint8_t* const timers = flags + kItemBufferBytes;
  uint8_t* const counters = timers + kItemBufferBytes;
  uint8_t* const data_block = counters + kItemBufferBytes;
  TS7DataItem items[6] = {
      {S7AreaPE, S7WLByte, 0, 0, rs.StartOffset, request_bytes, inputs},
      {S7AreaPA, S7WLByte, 0, 0, rs.StartOffset, request_bytes, outputs},
      {S7AreaMK, S7WLByte, 0, 0, rs.StartOffset, request_bytes, flags},
      {S7AreaTM, S7WLTimer, 0, 0, 0, 1, timers},
      {S7AreaCT, S7WLCounter, 0, 0, 0, 1, counters},
      {S7AreaDB, S7WLByte, 0, rs.DbNumber, rs.StartOffset, request_bytes, data_block},
  };
  const int code = rs.Client->ReadMultiVars(items, 6);
  if (!CheckResult(rs, code, "Multiread Vars")) return;

  const bool overview = area_word == "OverView";
  const Block input{"DMP Input-Bytes...", &rs.Names.InputNames, "ED"};
  const Block output{"DMP Output-Bytes...", &rs.Names.OutputNames, "AD"};
  const Block flag{"DMP Merker-Bytes...", &rs.Names.MerkerNames, "MD"};
  const Block db{"DMP DBase-Bytes...", &rs.Names.DbNames,
                 "DB" + std::to_string(rs.DbNumber) + ".DBD"};
  if (area_word == "Input" || overview) {
    WalkBlock(rs, input, items[0], inputs, request_bytes);
  }
  if (area_word == "Output" || overview) {
    WalkBlock(rs, output, items[1], outputs, request_bytes);
  }
  if (area_word == "Merker" || overview) {
    WalkBlock(rs, flag, items[2], flags, request_bytes);
  }
  if (StartsWith(area_word, "DBase")) {
    WalkBlock(rs, db, items[5], data_block, request_bytes);
  }
}

}  // namespace qm

// Decoding of read bytes. The input is taken apart with FuzzedDataProvider:
// from the end, a mode byte and the DWord index; from the front, the channel
// text, the command line and a free text (each up to a "\" that is not
// doubled); the remaining bytes are the block read from the PLC.
//
// The hex image handed to DecodeValue is either DumpBytes' image of the block
// or the free text itself, as decoding must stay inside any image.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "acquire/decode.h"
#include "fuzz_support.h"

namespace {

void CheckRealText(float value) {
  std::string text;
  if (!qm::RealText(value, text)) return;  // a signalling NaN
  if (std::isnan(value)) {
    QM_FUZZ_CHECK(text == "NAN", "quiet NaN text");
    return;
  }
  // Fifteen significant digits are more than a single needs to read back.
  QM_FUZZ_CHECK(std::strtof(text.c_str(), nullptr) == value, "real text reads back");
  (void)qm::CutToThreeDecimals(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t mode = input.ConsumeIntegral<uint8_t>();
  const size_t byte_index = (mode & 2) != 0 ? input.ConsumeIntegral<size_t>()
                                            : input.ConsumeIntegral<uint8_t>();
  const std::string channel_text = input.ConsumeRandomLengthString(128);
  const std::string param_line = input.ConsumeRandomLengthString(128);
  const std::string free_text = input.ConsumeRandomLengthString(256);
  const std::vector<uint8_t> block = input.ConsumeRemainingBytes<uint8_t>();

  std::vector<std::string> dump_lines;
  const std::string image =
      qm::DumpBytes(block.data(), static_cast<int64_t>(block.size()), dump_lines);
  QM_FUZZ_CHECK(image.size() == 2 * block.size(), "two digits a byte");
  QM_FUZZ_CHECK(dump_lines.size() == (block.size() + 15) / 16, "16 bytes a dump line");
  for (const std::string& line : dump_lines) {
    QM_FUZZ_CHECK(line.compare(0, 4, "DMP ") == 0 && line.size() >= 44, "dump line shape");
  }

  const int32_t hex = qm::HexToInt(free_text);
  QM_FUZZ_CHECK(hex >= 0 && hex <= 0xFFFF, "HexToInt range");
  (void)qm::CutToThreeDecimals(free_text);

  for (size_t i = 0; i + 4 <= block.size() && i < 64; ++i) {
    CheckRealText(qm::BigEndianReal(block.data(), i));
  }

  const bool from_dump = (mode & 1) == 0;
  const qm::DecodedValue value = qm::DecodeValue(from_dump ? image : free_text, byte_index,
                                                 channel_text, param_line);
  QM_FUZZ_CHECK(value.ValueType == "DInt" || value.ValueType == "Dint" ||
                    value.ValueType == "Bcd" || value.ValueType == "Real",
                "known value type");
  QM_FUZZ_CHECK(value.ValueType != "Bcd" || value.BcdDigits.size() == 8, "eight BCD digits");

  if (from_dump && byte_index <= block.size() && block.size() - byte_index >= 4 &&
      (value.ValueType == "DInt" || value.ValueType == "Dint")) {
    const uint8_t* b = block.data() + byte_index;
    const int64_t word = (int64_t{b[0]} << 24) | (int64_t{b[1]} << 16) |
                         (int64_t{b[2]} << 8) | int64_t{b[3]};
    const int64_t expected = word >= 0x80000000LL ? word - 0x100000000LL : word;
    QM_FUZZ_CHECK(value.ValueText == std::to_string(expected), "DInt of the block's bytes");
  }
  return 0;
}

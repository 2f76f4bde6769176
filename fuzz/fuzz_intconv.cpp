// Integer conversion of any text, checked against properties that hold
// whatever the text: ConvertInt agrees with ParseInt, a converted value reads
// back from its own decimal and hexadecimal spellings, and a plain decimal
// text converts exactly when its value fits 32 bits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "report/fatal.h"
#include "run/intconv.h"

namespace {

// Blanks, an optional sign and 1 to 18 decimal digits: short enough for
// int64_t, so the expected value needs no parser of its own.
std::optional<int64_t> PlainDecimal(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > 18) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qm::fuzz::Text(data, size);
  const std::optional<int32_t> parsed = qm::ParseInt(text);

  bool converted = true;
  try {
    const int32_t value = qm::ConvertInt(text, "fuzz", "value");
    QM_FUZZ_CHECK(parsed && *parsed == value, "ConvertInt gives ParseInt's value");
  } catch (const qm::FatalError&) {
    converted = false;
  }
  QM_FUZZ_CHECK(converted == parsed.has_value(), "ConvertInt fails exactly when ParseInt does");

  if (const std::optional<int64_t> plain = PlainDecimal(text)) {
    const bool fits = *plain >= INT32_MIN && *plain <= INT32_MAX;
    QM_FUZZ_CHECK(parsed.has_value() == fits, "plain decimal converts exactly when it fits");
    QM_FUZZ_CHECK(!fits || *parsed == *plain, "plain decimal value");
  }

  if (parsed) {
    QM_FUZZ_CHECK(qm::ParseInt(std::to_string(*parsed)) == parsed, "decimal round trip");
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", static_cast<unsigned>(*parsed));
    QM_FUZZ_CHECK(qm::ParseInt(hex) == parsed, "hexadecimal round trip");
  }
  return 0;
}

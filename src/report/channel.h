// One channel of the answer in the run's flavour.
#pragma once

#include <string>

#include "run/run_state.h"

namespace qm {

constexpr int32_t kMaxStatisticChannels = 10;

// The label with each of  blank / \ [ ] * ( ) :  replaced by "_".
std::string ChannelIdent(const std::string& label);

void WriteChannel(RunState& rs, const std::string& label,
                  const std::string& value, const std::string& unit);

}  // namespace qm

// The frame of the answer in each output flavour, and its error reports.
#pragma once

#include <string>

#include "report/sink.h"
#include "run/run_state.h"

namespace qm {

extern const char* const kFlavourNames[5];  // Varnoke Tulbrek Mirdane Quastelo Fennick

// True for the flavours that share the XML document.
bool IsXmlFlavour(const std::string& flavour);

// Text as it may stand between two tags: "&", "<", ">" escaped, a "?" for
// each byte XML 1.0 cannot carry (codes below 32 but tab, LF and CR).
std::string XmlText(const std::string& text);

// Writes `line` and CR LF; a failed write is a FatalError.
void WriteLine(Sink& out, const std::string& line);

void WriteErrorDocument(RunState& rs, const std::string& message);
void WriteDocumentHead(RunState& rs);
void WriteSummaryText(RunState& rs, const std::string& summary);
void ReportError(RunState& rs, const std::string& message);
void WriteDocumentTail(RunState& rs);

}  // namespace qm

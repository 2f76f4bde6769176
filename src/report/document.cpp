/*
 * Writes the frame of the answer. The XML flavours wrap everything in a Prtg element with escaped
 * text, and the line flavours write plain lines with summaries after "# ". Every line goes through
 * WriteLine, which appends CR LF and turns a failed write into a FatalError. WriteDocumentHead
 * opens the Prtg element that WriteDocumentTail closes, while WriteErrorDocument writes a complete
 * document by itself.
 */
#include "report/document.h"

#include "report/fatal.h"
#include "run/text.h"

namespace qm {

const char* const kFlavourNames[5] = {"Varnoke", "Tulbrek", "Mirdane", "Quastelo",
                                      "Fennick"};

bool IsXmlFlavour(const std::string& flavour) {
  // This is a substring test against the three names, and the empty check is needed because every
  // text contains "".
  return !flavour.empty() && Contains("Varnoke Tulbrek Mirdane", flavour);
}

std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Tab, LF and CR pass unchanged, so a multi-line message keeps its breaks inside the tag.
        if (code < 32 && c != '\t' && c != '\n' && c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

void WriteLine(Sink& out, const std::string& line) {
  if (!out.Write(line + "\r\n")) {
    throw FatalError("cannot write the answer to standard output");
  }
}

namespace {

bool IsLineFlavour(const std::string& flavour) {
  return flavour == "Quastelo" || flavour == "Fennick";
}

}  // namespace

void WriteErrorDocument(RunState& rs, const std::string& message) {
  Sink& out = *rs.Out;
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(out, "<Prtg>");
    WriteLine(out, "");
    WriteLine(out, "<Error>1</Error>");
    WriteLine(out, "<Text>" + XmlText(Trim(message)) + "</Text>");
    WriteLine(out, "");
    WriteLine(out, "</Prtg>");
  } else {
    WriteLine(out, message);
  }
}

void WriteDocumentHead(RunState& rs) {
  if (!IsXmlFlavour(rs.Flavour)) return;
  WriteLine(*rs.Out, "");
  WriteLine(*rs.Out, "<Prtg>");
}

void WriteSummaryText(RunState& rs, const std::string& summary) {
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(*rs.Out, "");
    WriteLine(*rs.Out, "<Text>" + XmlText(Trim(summary)) + "</Text>");
  } else if (IsLineFlavour(rs.Flavour)) {
    WriteLine(*rs.Out, "# " + Trim(summary));
  }
}

void ReportError(RunState& rs, const std::string& message) {
  // The flag is set before anything is written, so it holds even when a write then throws.
  rs.ErrorSeen = true;
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(*rs.Out, "<Error>1</Error>");
    WriteLine(*rs.Out, "<Text>" + XmlText(Trim(message)) + "</Text>");
    WriteLine(*rs.Out, "");
  } else {
    WriteLine(*rs.Out, "# Error: " + Trim(message));
  }
}

void WriteDocumentTail(RunState& rs) {
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(*rs.Out, "");
    WriteLine(*rs.Out, "</Prtg>");
  }
  // Every flavour ends with an empty line.
  WriteLine(*rs.Out, "");
}

}  // namespace qm

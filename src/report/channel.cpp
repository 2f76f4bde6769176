/*
 * Turns one decoded value into answer lines in the run's flavour. The XML flavours get a Result
 * element, Quastelo gets a Message and Statistic pair, and Fennick gets a ConText line whose key
 * is the label made safe by ChannelIdent.
 */
#include "report/channel.h"

#include "report/document.h"

namespace qm {

std::string ChannelIdent(const std::string& label) {
  std::string ident = label;
  for (char& c : ident) {
    switch (c) {
      case ' ': case '/': case '\\': case '[': case ']':
      case '*': case '(': case ')': case ':':
        c = '_';
        break;
      default:
        break;
    }
  }
  return ident;
}

void WriteChannel(RunState& rs, const std::string& label,
                  const std::string& value, const std::string& unit) {
  // Counted before anything is written, in every flavour.
  ++rs.ChannelCount;
  Sink& out = *rs.Out;
  if (IsXmlFlavour(rs.Flavour)) {
    WriteLine(out, "");
    WriteLine(out, "<Result><Channel>" + XmlText(label) + "</Channel>");
    if (!unit.empty()) {
      WriteLine(out, "<Unit>Custom</Unit>");
      WriteLine(out, "<CustomUnit>" + XmlText(unit) + "</CustomUnit>");
    }
    WriteLine(out, "<Value>" + XmlText(value) + "</Value></Result>");
  }
  if (rs.Flavour == "Quastelo") {
    // The server takes at most ten statistic channels from one sensor.
    if (rs.ChannelCount > kMaxStatisticChannels) return;
    WriteLine(out, "Message." + label + ": " + label + " (" +
                       (unit.empty() ? std::string("#") : unit) + ")");
    WriteLine(out, "Statistic." + label + ": " + value);
    WriteLine(out, "");
  }
  if (rs.Flavour == "Fennick") {
    // An empty unit becomes "#" so the closing ")>" is always written; label "ED0: x" with value
    // "5" gives "ConText.ED0__x 5, <ED0: x (#)>".
    const std::string tail = unit.empty() ? std::string("#)>") : unit + ")>";
    WriteLine(out, "ConText." + ChannelIdent(label) + " " + value + ", <" + label +
                       " (" + tail);
  }
}

}  // namespace qm

// Expected answers, built line by line with the sensor's CR LF line ends.
#pragma once

#include <initializer_list>
#include <string>

namespace qm::answers {

inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// One channel of the XML document, with a unit.
inline std::string XmlChannel(const std::string& label, const std::string& unit,
                              const std::string& value) {
  return Lines({"", "<Result><Channel>" + label + "</Channel>", "<Unit>Custom</Unit>",
                "<CustomUnit>" + unit + "</CustomUnit>", "<Value>" + value + "</Value></Result>"});
}

// A complete XML document: head, channels, summary text, tail.
inline std::string XmlAnswer(const std::string& channels, const std::string& summary) {
  return Lines({"", "<Prtg>"}) + channels +
         Lines({"", "<Text>" + summary + "</Text>", "", "</Prtg>", ""});
}

// Head, one error entry, tail: a library call failed after the head.
inline std::string XmlErrorAnswer(const std::string& error) {
  return Lines({"", "<Prtg>", "<Error>1</Error>", "<Text>" + error + "</Text>", "", "", "</Prtg>",
                ""});
}

// The answer of a run that ends before the head: only the error.
inline std::string XmlEarlyAnswer(const std::string& error) {
  return Lines({"<Prtg>", "", "<Error>1</Error>", "<Text>" + error + "</Text>", "", "</Prtg>"});
}

}  // namespace qm::answers

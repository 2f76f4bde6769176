// The frame of the answer in every flavour, byte for byte.
#include <gtest/gtest.h>

#include "report/channel.h"
#include "report/document.h"
#include "report/fatal.h"
#include "report/sink.h"
#include "run/run_state.h"

namespace qm {
namespace {

// Each element becomes one line ended by CR LF, so an empty element stands for a bare blank line
// in the expected answers.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Pairs a RunState with the StringSink its Out points at, set to one flavour; out is declared
// before rs, so it is built first and destroyed last.
struct Answer {
  StringSink out;
  RunState rs;
  explicit Answer(const std::string& flavour) {
    rs.Out = &out;
    rs.Flavour = flavour;
  }
};

// The three runs of the document: a scan with two channels, a missing
// profile, a failed connection after the head.
void SuccessfulScan(RunState& rs) {
  // Head, channels, summary, tail: the expected XML shows the summary Text after the two Results,
  // in the order the calls are made.
  WriteDocumentHead(rs);
  WriteChannel(rs, "ED0: Flow", "42", "l/h");
  WriteChannel(rs, "ED4: Starts", "1234", "");
  WriteSummaryText(rs, "(SPS) Boiler house: DWord-Values for Input");
  WriteDocumentTail(rs);
}
void MissingProfile(RunState& rs) {
  // WriteErrorDocument is a whole answer on its own, with no head or tail call; in the line
  // flavours it yields the bare message without the '# Error: ' prefix.
  WriteErrorDocument(rs, "Error 1006: Profile D:\\Sensors\\Boiler.Prf missing...");
}
void FailedConnection(RunState& rs) {
  WriteDocumentHead(rs);
  ReportError(rs, "Unit Connection: E");
  WriteDocumentTail(rs);
}

// In the XML flavours the head gives a blank line and <Prtg>, each channel starts with a blank
// line, and a channel with an empty unit gets no Unit lines; the error document instead opens with
// <Prtg> directly.
TEST(Document, CompleteAnswersInEveryFlavour) {
  const std::string xml_scan = Lines(
      {"", "<Prtg>", "", "<Result><Channel>ED0: Flow</Channel>", "<Unit>Custom</Unit>",
       "<CustomUnit>l/h</CustomUnit>", "<Value>42</Value></Result>", "",
       "<Result><Channel>ED4: Starts</Channel>", "<Value>1234</Value></Result>", "",
       "<Text>(SPS) Boiler house: DWord-Values for Input</Text>", "", "</Prtg>", ""});
  const std::string xml_missing = Lines(
      {"<Prtg>", "", "<Error>1</Error>",
       "<Text>Error 1006: Profile D:\\Sensors\\Boiler.Prf missing...</Text>", "", "</Prtg>"});
  const std::string xml_failed =
      Lines({"", "<Prtg>", "<Error>1</Error>", "<Text>Unit Connection: E</Text>", "", "",
             "</Prtg>", ""});
  const std::string line_missing =
      Lines({"Error 1006: Profile D:\\Sensors\\Boiler.Prf missing..."});
  const std::string line_failed = Lines({"# Error: Unit Connection: E", ""});
  const std::string summary = "# (SPS) Boiler house: DWord-Values for Input\r\n\r\n";

  struct Row {
    const char* flavour;
    std::string scan, missing, failed;
  };
  // The three XML flavours expect identical text; the two line flavours differ only in their
  // channel lines, and both show an empty unit as '(#)'.
  const Row rows[] = {
      {"Varnoke", xml_scan, xml_missing, xml_failed},
      {"Tulbrek", xml_scan, xml_missing, xml_failed},
      {"Mirdane", xml_scan, xml_missing, xml_failed},
      {"Quastelo",
       Lines({"Message.ED0: Flow: ED0: Flow (l/h)", "Statistic.ED0: Flow: 42", "",
              "Message.ED4: Starts: ED4: Starts (#)", "Statistic.ED4: Starts: 1234", ""}) +
           summary,
       line_missing, line_failed},
      {"Fennick",
       Lines({"ConText.ED0__Flow 42, <ED0: Flow (l/h)>",
              "ConText.ED4__Starts 1234, <ED4: Starts (#)>"}) +
           summary,
       line_missing, line_failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flavour);
    Answer scan(row.flavour), missing(row.flavour), failed(row.flavour);
    SuccessfulScan(scan.rs);
    MissingProfile(missing.rs);
    FailedConnection(failed.rs);
    EXPECT_EQ(scan.out.str(), row.scan);
    EXPECT_EQ(missing.out.str(), row.missing);
    EXPECT_EQ(failed.out.str(), row.failed);
    // ChannelCount counts WriteChannel calls; ErrorSeen is set by ReportError but not by
    // WriteErrorDocument, as the missing-profile run shows.
    EXPECT_EQ(scan.rs.ChannelCount, 2);
    EXPECT_FALSE(missing.rs.ErrorSeen);
    EXPECT_TRUE(failed.rs.ErrorSeen);
  }
}

// ReportError strips leading and trailing blanks and tabs in both forms, while WriteErrorDocument
// in a line flavour writes the message as given; an empty message still yields the Text element or
// the '# Error: ' prefix.
TEST(Document, MessagesAreTrimmedExceptInTheLineErrorDocument) {
  Answer xml("Varnoke"), line("Fennick"), line_doc("Quastelo");
  ReportError(xml.rs, "  spaced \t");
  ReportError(line.rs, "  spaced \t");
  WriteErrorDocument(line_doc.rs, "  spaced ");
  EXPECT_EQ(xml.out.str(), Lines({"<Error>1</Error>", "<Text>spaced</Text>", ""}));
  EXPECT_EQ(line.out.str(), Lines({"# Error: spaced"}));
  EXPECT_EQ(line_doc.out.str(), Lines({"  spaced "}));

  Answer empty_xml("Varnoke"), empty_line("Quastelo");
  ReportError(empty_xml.rs, "");
  ReportError(empty_line.rs, "");
  EXPECT_EQ(empty_xml.out.str(), Lines({"<Error>1</Error>", "<Text></Text>", ""}));
  EXPECT_EQ(empty_line.out.str(), Lines({"# Error: "}));
}

TEST(Document, XmlFormsEscapeTextLineFormsDoNot) {
  // The input covers both cases: &, < and > become entities, the control bytes 0x01 and 0x1f
  // become '?', while tab and the byte 0xe4 pass through unchanged.
  const std::string text = std::string("A&B <x> \x01\x1f\t\xe4");
  EXPECT_EQ(XmlText(text), "A&amp;B &lt;x&gt; ??\t\xe4");

  Answer xml("Varnoke"), line("Fennick");
  for (RunState* rs : {&xml.rs, &line.rs}) {
    WriteSummaryText(*rs, "R&D <3");
    WriteChannel(*rs, "ED0: P&Q", "1", "a<b");
  }
  EXPECT_EQ(xml.out.str(), Lines({"", "<Text>R&amp;D &lt;3</Text>", "",
                                   "<Result><Channel>ED0: P&amp;Q</Channel>",
                                   "<Unit>Custom</Unit>", "<CustomUnit>a&lt;b</CustomUnit>",
                                   "<Value>1</Value></Result>"}));
  // Here the line summary is one line with no blank after it, so the blank line after the summary
  // in the scan answer comes from WriteDocumentTail.
  EXPECT_EQ(line.out.str(),
            Lines({"# R&D <3", "ConText.ED0__P&Q 1, <ED0: P&Q (a<b)>"}));
}

// The check is case sensitive: 'varnoke' and the empty name are not XML flavours.
TEST(Document, FlavourTestIsASubstringOfTheXmlNames) {
  struct Row {
    const char* flavour;
    bool xml;
  } rows[] = {{"Varnoke", true}, {"Tulbrek", true}, {"Mirdane", true},
              {"Quastelo", false}, {"Fennick", false}, {"", false}, {"varnoke", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flavour);
    EXPECT_EQ(IsXmlFlavour(row.flavour), row.xml);
  }
}

TEST(Channel, StatisticFlavourWritesTheFirstTenChannelsOnly) {
  for (const char* flavour : {"Quastelo", "Varnoke", "Fennick"}) {
    SCOPED_TRACE(flavour);
    Answer a(flavour);
    // Offsets run 0, 4, ... 44, so ED36 is the tenth channel and ED40 the eleventh; the searches
    // include ': ' so no name matches as the prefix of a longer one.
    for (int i = 0; i < 12; ++i) WriteChannel(a.rs, "ED" + std::to_string(4 * i) + ": ", "1", "");
    // The count includes the two channels Quastelo does not write.
    EXPECT_EQ(a.rs.ChannelCount, 12);
    const std::string out = a.out.str();
    const bool limited = std::string(flavour) == "Quastelo";
    EXPECT_NE(out.find("ED36: "), std::string::npos);
    EXPECT_EQ(out.find("ED40: ") == std::string::npos, limited);
  }
}

TEST(Channel, IdentReplacesTheNineCharactersOnly) {
  // Space, slash, backslash, brackets, star, parentheses and colon each become '_', while '.' and
  // '_' stay, so ': ' turns into '__'.
  EXPECT_EQ(ChannelIdent("DB10.DBD8: Level (max)"), "DB10.DBD8__Level__max_");
  EXPECT_EQ(ChannelIdent("a b/c\\d[e]f*g(h)i:j.k"), "a_b_c_d_e_f_g_h_i_j.k");
  EXPECT_EQ(ChannelIdent("ED0_Plain"), "ED0_Plain");
}

TEST(Document, FailedWriteIsFatal) {
  StringSink out;
  out.Fail();
  // A sink in the failed state makes WriteLine throw FatalError instead of returning.
  EXPECT_THROW(WriteLine(out, "x"), FatalError);
}

}  // namespace
}  // namespace qm

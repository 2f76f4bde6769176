/*
 * Builds the two texts a person sees for --help and --version: one fixed usage text with the
 * default output flavour spliced into it, and a two-line identity text made from a default
 * RunState plus the Snap7 version the caller passes in.
 */
#include "run/usage.h"

#include "run/run_state.h"

#ifndef QM_DEFAULT_FLAVOUR
// A build can define a different default flavour; in this file the value is only spliced into the
// help text, so overriding it changes nothing else here.
#define QM_DEFAULT_FLAVOUR "Varnoke"
#endif

namespace qm {

std::string UsageText() {
  // The first literal is wrapped in std::string so that + can join it to the macro's literal and
  // to the literals after it; adjacent literals with no + between them merge at compile time, as
  // the lines after the macro do.
  return std::string(
             "usage: quillmede <profile> <area>[,option...] [word [word [word]]]\n"
             "       quillmede --help | -h | --version\n"
             "\n"
             "Reads DWords from an S7 PLC or a LOGO! module and answers for a\n"
             "network-monitoring server. The profile is read from the current\n"
             "directory; the answer goes to standard output.\n"
             "\n"
             "Areas:\n"
             "  Input                    process inputs\n"
             "  Output                   process outputs\n"
             "  Merker, Merkers          flag memory (at most 2 DWords)\n"
             "  DBase=<n>                data block n (at most 16 DWords)\n"
             "  OverView,Group=<offset>  the DWord at <offset> of inputs, outputs and flags\n"
             "\n"
             "Options, joined to the area by commas without blanks:\n"
             "  ,Strt=<offset>           first byte offset; another option must follow\n"
             "  ,No=<count>              number of DWords (at most 32)\n"
             "  ,Group=<offset>          group offset with OverView; must come last\n"
             "Numbers are decimal, or hexadecimal after $, x or 0x.\n"
             "\n"
             "Type tags, decoding every channel as one type:\n"
             "  ,Int ,DInt ,Dint         signed 32-bit integer\n"
             "  ,Bcd                     eight BCD digits\n"
             "  ,Real                    32-bit real\n"
             "  ,Trace                   trace the digits of every BCD value\n"
             "\n"
             "Output flavour: environment variable QUILLMEDE_FLAVOUR (default ") +
         QM_DEFAULT_FLAVOUR +
         ")\n"
         "  Varnoke, Tulbrek, Mirdane  PRTG custom-sensor XML\n"
         "  Quastelo                   Statistic. and Message. lines\n"
         "  Fennick                    ConText. lines\n"
         "\n"
         "Trace: a profile named Profiler.Prf (a copy of the profile with the line\n"
         "\"SPS-Profile: <original name>\") writes Profiler.Trc beside it.\n"
         "\n"
         "Examples:\n"
         "  quillmede Press3.prf Input,Strt=0,No=8\n"
         "  quillmede Press3.prf Output,Strt=12,No=3,Real\n"
         "  quillmede Press3.prf Merkers,Strt=8,No=2\n"
         "  quillmede Press3.prf DBase=10,Strt=4,No=16\n"
         "  quillmede Press3.prf OverView,Group=16\n";
}

std::string VersionText(const std::string& snap7_version) {
  // A default-constructed RunState is used only for its identity fields; with an empty
  // snap7_version the second line is "Snap7 ", and the text still ends in exactly two line ends.
  const RunState identity;
  return identity.ProgramName + " " + identity.Version + " (" + identity.VersionDate + ")\n" +
         "Snap7 " + snap7_version + "\n";
}

}  // namespace qm

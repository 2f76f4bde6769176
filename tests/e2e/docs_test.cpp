// The sessions shown in the README and the manual pages, run as written
// against the simulated PLC, so that the documentation cannot drift from the
// program.
//
// A session is a code block whose first line begins with "$ ": a fenced
// ```console block in Markdown, an .EX/.EE block in a manual page. Each "$ "
// line is a shell command; the lines up to the next command are what it
// prints, standard output and standard error together.
//
// Each session runs in one shell, in a directory of its own holding the
// example profiles, with quillmede and s7sim first on the PATH and
// QUILLMEDE_FLAVOUR unset. The simulator serves examples/demo.sim; the
// documents show it at the port the profiles name (102), so the copies of the
// profiles point at the simulator's real port and the output is mapped back.
// The documents show the directory as /var/lib/quillmede. Trace stamps and
// the PLC clock differ from run to run and are compared by their form only;
// line ends are shown as LF and trailing blanks are not compared, because a
// document cannot keep them reliably.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <future>
#include <sstream>

#include "harness.h"
#include "run/usage.h"

namespace qm::e2e {
namespace {

const char kDocDir[] = "/var/lib/quillmede";
const char kDocPort[] = "102";

struct Command {
  std::string line;    // without "$ "
  std::string output;  // as the document shows it, lines ended by "\n"
};

struct Session {
  std::string where;  // file:line of the block's first line
  std::vector<Command> commands;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The commands of a block whose first line starts with "$ ".
std::vector<Command> ParseSession(const std::vector<std::string>& lines) {
  std::vector<Command> commands;
  for (const std::string& line : lines) {
    if (StartsWith(line, "$ ")) {
      commands.push_back({line.substr(2), ""});
    } else {
      commands.back().output += line + "\n";
    }
  }
  return commands;
}

// Fenced blocks; a session must be a "console" block and a "console" block a
// session, so that a transcript cannot slip by unrun.
std::vector<Session> MarkdownSessions(const std::string& name, const std::string& text) {
  std::vector<Session> sessions;
  const std::vector<std::string> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "```")) continue;
    const std::string info = lines[i].substr(3);
    const size_t first = i + 1;
    size_t end = first;
    while (end < lines.size() && !StartsWith(lines[end], "```")) ++end;
    const std::string where = name + ":" + std::to_string(first + 1);
    const std::vector<std::string> block(lines.begin() + first, lines.begin() + end);
    const bool is_session = !block.empty() && StartsWith(block.front(), "$ ");
    if (is_session != (info == "console")) {
      ADD_FAILURE() << where << ": a transcript belongs in a ```console block, and only there";
    } else if (is_session) {
      sessions.push_back({where, ParseSession(block)});
    }
    i = end;
  }
  return sessions;
}

// The escapes that a manual page needs in a transcript; any other one would
// be compared wrongly, so it fails the test.
std::string Unroff(const std::string& line, const std::string& where) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      plain += line[i];
    } else if (line.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (line.compare(i, 2, "\\e") == 0) {
      plain += '\\';
      ++i;
    } else if (line.compare(i, 2, "\\&") == 0) {
      ++i;
    } else if (line.compare(i, 5, "\\(aq") == 0) {
      plain += '\'';
      i += 4;
    } else {
      ADD_FAILURE() << where << ": escape not known to this test in \"" << line << "\"";
      return plain;
    }
  }
  return plain;
}

std::vector<Session> ManPageSessions(const std::string& name, const std::string& text) {
  std::vector<Session> sessions;
  const std::vector<std::string> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".EX") continue;
    const size_t first = i + 1;
    size_t end = first;
    while (end < lines.size() && lines[end] != ".EE") ++end;
    const std::string where = name + ":" + std::to_string(first + 1);
    if (first < end && StartsWith(lines[first], "$ ")) {
      std::vector<std::string> block;
      for (size_t k = first; k < end; ++k) block.push_back(Unroff(lines[k], where));
      sessions.push_back({where, ParseSession(block)});
    }
    i = end;
  }
  return sessions;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool IsDigits(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// What is compared of an output: trailing blanks dropped, the stamps of
// trace lines and the PLC clock reduced to their form.
std::string Comparable(const std::string& text) {
  std::string result;
  for (std::string line : SplitLines(text)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.size() >= 9 && IsDigits(line, 0, 2) && line[2] == ':' && IsDigits(line, 3, 2) &&
        line[5] == ':' && IsDigits(line, 6, 2) && line[8] == ' ') {
      line.replace(0, 8, "hh:mm:ss");
    }
    const std::string clock = "PDU Date/Time: ";
    const size_t at = line.find(clock);
    if (at != std::string::npos) {
      const size_t v = at + clock.size();
      if (line.size() == v + 14 && IsDigits(line, v, 2) && line[v + 2] == '.' &&
          IsDigits(line, v + 3, 2) && line[v + 5] == '.' && IsDigits(line, v + 6, 2) &&
          line[v + 8] == ' ' && IsDigits(line, v + 9, 2) && line[v + 11] == ':' &&
          IsDigits(line, v + 12, 2)) {
        line.replace(v, 14, "DD.MM.YY hh:mm");
      }
    }
    result += line + "\n";
  }
  return result;
}

std::string Transcript(const std::vector<Command>& commands) {
  std::string text;
  for (const Command& command : commands) text += "$ " + command.line + "\n" + Comparable(command.output);
  return text;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Marks the start of each command's output in the shell's output.
const char kMark[] = "\x1f@@command@@\x1f\n";

struct Outcome {
  std::string expected;
  std::string actual;
  std::string shell_err;
  int exit_code = 0;
};

Outcome RunSession(const Session& session, const SimServer& sim, const std::string& bin_dir) {
  TempDir dir;
  const std::string port = std::to_string(sim.port());
  std::string profile = ReadFile(SourcePath("examples/demo.prf"));
  ReplaceAll(profile, std::string("SPS-Port...: ") + kDocPort + "\n", "SPS-Port...: " + port + "\n");
  dir.WriteFile("demo.prf", profile);
  dir.WriteFile("Press3.prf", ReadFile(SourcePath("examples/Press3.prf")));
  dir.WriteFile("demo.sim", ReadFile(SourcePath("examples/demo.sim")));

  std::string script = "exec 2>&1\n";
  for (const Command& command : session.commands) {
    // The mark keeps $? for the command that follows it.
    script += "qm_status=$?; printf '\\037@@command@@\\037\\n'; (exit $qm_status)\n" +
              command.line + "\n";
  }
  const char* path = std::getenv("PATH");
  const RunResult run = RunProgram(
      "/bin/bash", {"--noprofile", "--norc", "-c", script}, dir.path(),
      {{"PATH", bin_dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
       {"QUILLMEDE_FLAVOUR", std::nullopt}},
      std::chrono::seconds(60));

  std::string out = run.out;
  ReplaceAll(out, "\r\n", "\n");
  ReplaceAll(out, RealPath(dir.path()), kDocDir);
  ReplaceAll(out, dir.path(), kDocDir);
  ReplaceAll(out, "127.0.0.1:" + port, "127.0.0.1");
  ReplaceAll(out, "SPS-Port...: " + port + "\n", std::string("SPS-Port...: ") + kDocPort + "\n");

  std::vector<Command> ran;
  size_t at = out.find(kMark);
  for (const Command& command : session.commands) {
    if (at == std::string::npos) break;
    const size_t from = at + sizeof(kMark) - 1;
    at = out.find(kMark, from);
    ran.push_back({command.line, out.substr(from, at == std::string::npos ? at : at - from)});
  }
  return {Transcript(session.commands), Transcript(ran), run.err,
          run.timed_out ? -1 : run.exit_code};
}

TEST(Documentation, SessionsPrintWhatTheyShow) {
  std::vector<Session> sessions;
  for (const char* name : {"README.md"}) {
    const auto found = MarkdownSessions(name, ReadFile(SourcePath(name)));
    EXPECT_FALSE(found.empty()) << name << " shows no session";
    sessions.insert(sessions.end(), found.begin(), found.end());
  }
  for (const char* name : {"docs/man/quillmede.1", "docs/man/s7sim.1"}) {
    const auto found = ManPageSessions(name, ReadFile(SourcePath(name)));
    sessions.insert(sessions.end(), found.begin(), found.end());
  }
  ASSERT_FALSE(sessions.empty());

  // The programs under the names the documents use.
  TempDir bin;
  for (const auto& [name, target] :
       {std::pair<std::string, std::string>{"quillmede", QuillmedePath()}, {"s7sim", S7SimPath()}}) {
    ASSERT_EQ(symlink(target.c_str(), bin.Path(name).c_str()), 0) << name;
  }

  SimServer sim(ReadFile(SourcePath("examples/demo.sim")), 120);
  // Untraced scans end with a wait of 2000 ms; the sessions run side by side.
  std::vector<std::future<Outcome>> outcomes;
  for (const Session& session : sessions) {
    outcomes.push_back(std::async(std::launch::async, RunSession, std::cref(session),
                                  std::cref(sim), bin.path()));
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(sessions[i].where);
    const Outcome outcome = outcomes[i].get();
    EXPECT_EQ(outcome.actual, outcome.expected);
    EXPECT_EQ(outcome.shell_err, "");
    EXPECT_GE(outcome.exit_code, 0) << "the session did not end in time";
  }
}

// The switches are for a person at a console; only an exact first word is
// one, everything else stays a profile name or an ordinary word.
TEST(Documentation, HelpAndVersionOnlyAsTheFirstWord) {
  TempDir dir;
  auto missing = [&dir](const std::string& name) {
    return "Error 1006: Profile " + dir.path() + "/" + name + " missing...\r\n";
  };
  std::string version = VersionText("");
  version.pop_back();  // the start of the text, up to the Snap7 version
  struct Row {
    std::vector<std::string> args;
    std::string flavour;
    std::string out;  // the whole answer, or the start of it for --version
  } rows[] = {
      {{"--help"}, "Fennick", UsageText()},
      {{"-h", "Input,Strt=0,No=1"}, "Fennick", UsageText()},
      {{"--help"}, "NoSuchFlavour", UsageText()},
      {{"--version"}, "Fennick", version},
      {{"--Help"}, "Fennick", missing("--Help")},
      {{"-help"}, "Fennick", missing("-help")},
      {{"Nope.prf", "--help"}, "Fennick", missing("Nope.prf")},
      {{"Nope.prf", "--version"}, "Fennick", missing("Nope.prf")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args[1] : ""));
    const RunResult run =
        RunProgram(QuillmedePath(), row.args, dir.path(), {{"QUILLMEDE_FLAVOUR", row.flavour}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    if (row.args.front() == "--version") {
      EXPECT_EQ(run.out.rfind(version, 0), 0u) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    } else {
      EXPECT_EQ(run.out, row.out);
    }
  }
}

}  // namespace
}  // namespace qm::e2e

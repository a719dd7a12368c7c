// The completion scripts of the product binary, loaded into real shells:
// bash with Debian's bash-completion, zsh driven through a pseudo-terminal
// with its completion system, and fish. PowerShell is not available here,
// so only the structure of its script is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

using Words = std::vector<std::string>;

// All fourteen top-level commands, already in sorted order. The bare "vemra-connect " line expects
// exactly this, and the PowerShell test looks up each name.
const Words kAllCommands = {"completion", "config", "daemon",    "help",
                            "install",    "logs",   "restart",   "start",
                            "status",     "stop",   "uninstall", "update",
                            "validate",   "version"};

// Command lines (the cursor at the end) and the words each shell must offer.
struct LineCase {
  // The text up to the cursor. A trailing space means a new, empty word is being completed.
  std::string line;
  // Kept sorted and free of duplicates because tests compare it with sorted() output.
  Words want;  // sorted
};

// Lines with an empty want cover a word after a command without subcommands, an unknown flag, a
// flag waiting for its value (with space or "="), an unknown command, and anything after "--".
// Index 9 ("update --version ") is reused by the autoloaded zsh test.
const std::vector<LineCase> kLines = {
    {"vemra-connect st", {"start", "status", "stop"}},
    {"vemra-connect update --", {"--help", "--version"}},
    {"vemra-connect completion ", {"bash", "fish", "powershell", "zsh"}},
    {"vemra-connect ", kAllCommands},
    {"vemra-connect v", {"validate", "version"}},
    {"vemra-connect status -", {"--help", "-h"}},
    {"vemra-connect status --", {"--help"}},
    {"vemra-connect status ", {}},
    {"vemra-connect status --version", {}},  // only update has the flag
    {"vemra-connect update --version ", {}},
    {"vemra-connect update --version=", {}},
    {"vemra-connect update --version v1.2.3 --", {"--help", "--version"}},
    {"vemra-connect completion bash --", {"--help", "--no-descriptions"}},
    {"vemra-connect completion z", {"zsh"}},
    {"vemra-connect help up", {"update"}},
    {"vemra-connect help completion f", {"fish"}},
    {"vemra-connect -h sta", {"start", "status"}},
    {"vemra-connect bogus st", {}},
    {"vemra-connect -- st", {}},
};

// Splits on newlines. A final newline does not add an empty element, because getline stops at end
// of input.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Splits a driver's output into the entries printed after each
// "<<line>> LINE" marker.
std::map<std::string, Words> byLine(const std::string& out) {
  std::map<std::string, Words> result;
  std::string current;
  for (const std::string& l : lines(out)) {
    // The marker "<<line>> " is 9 characters, hence substr(9). Creating the entry right away gives
    // a line with no candidates an empty list.
    if (l.starts_with("<<line>> ")) {
      current = l.substr(9);
      result[current];
    } else if (!current.empty() && !l.starts_with("<<")) {
      result[current].push_back(l);
    }
  }
  return result;
}

Words sorted(Words w) {
  std::sort(w.begin(), w.end());
  // Removing duplicates makes a shell that offers a word twice still match the expected list.
  w.erase(std::unique(w.begin(), w.end()), w.end());
  return w;
}

// The script that `vemra-connect completion ARGS...` prints, saved in `dir`.
std::string saveScript(const TempDir& dir, const std::string& file,
                       const Words& args) {
  // Failures here are EXPECTs, so the script is still written and the shell tests go on to report
  // their own mismatches.
  RunOptions o;
  o.binary = ProductBinary();
  Words full = {"completion"};
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = Exec(full, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  WriteFile(dir / file, r.out);
  return dir / file;
}

// Runs a shell with a home of its own, so that neither the machine's
// start-up files (~/.bash_completion, fish's configuration) nor the state
// that the shells keep there take part.
RunResult runShell(const Words& argv) {
  // A fresh home per call keeps shells started by different tests from sharing state.
  TempDir home;
  RunOptions o;
  o.binary = argv[0];
  // The zsh driver can wait up to 60 seconds per step (1200 polls of 0.05 s), so a whole run needs
  // a larger limit.
  o.timeout = std::chrono::seconds(120);
  o.env = {{"TERM", "xterm"},
           {"HOME", home.path()},
           {"XDG_CONFIG_HOME", home / ".config"},
           {"XDG_DATA_HOME", home / ".local/share"},
           {"XDG_CACHE_HOME", home / ".cache"}};
  // ZDOTDIR would move zsh's start-up files and BASH_COMPLETION_USER_FILE would name an extra
  // bash-completion file. COLUMNS and LINES are dropped so the terminal size is not inherited from
  // the caller.
  o.unsetEnv = {"COLUMNS", "LINES", "BASH_COMPLETION_USER_FILE", "ZDOTDIR"};
  // argv[0] names the shell to run; the remaining words become its arguments.
  return Exec(Words(argv.begin() + 1, argv.end()), o);
}

Words linesOf(const std::vector<LineCase>& cases) {
  Words out;
  for (const auto& c : cases) out.push_back(c.line);
  return out;
}

// ---- bash -------------------------------------------------------------------

// Loads bash-completion and the script, then completes each line the way
// readline hands it over: the words split at blanks and at "=", the
// completion function found through `complete -p`.
constexpr char kBashDriver[] = R"(
source /usr/share/bash-completion/bash_completion || exit 2
source "$1" || exit 3
export COMP_TYPE=$2
shift 2
compspec=$(complete -p vemra-connect) || exit 4
fn=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$compspec")
for line in "$@"; do
    COMP_WORDS=()
    read -ra tokens <<<"$line"
    for t in "${tokens[@]}"; do
        while [[ $t == *=* ]]; do
            [[ -n ${t%%=*} ]] && COMP_WORDS+=("${t%%=*}")
            COMP_WORDS+=("=")
            t=${t#*=}
        done
        [[ -n $t ]] && COMP_WORDS+=("$t")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$fn" vemra-connect "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "<<line>> $line"
    for c in "${COMPREPLY[@]}"; do echo "$c"; done
done
echo "<<end>>"
)";

// The driver takes the script path, the COMP_TYPE value and then one argument per line to
// complete. Its exit codes 2 to 4 mean that bash-completion, the script or the compspec could not
// be loaded, which the exit-status check below reports.
std::map<std::string, Words> bashComplete(const std::string& script,
                                          const std::string& compType,
                                          const Words& input) {
  TempDir dir;
  WriteFile(dir / "driver.bash", kBashDriver);
  Words argv = {"/bin/bash",         "--norc", "--noprofile",
                dir / "driver.bash", script,   compType};
  argv.insert(argv.end(), input.begin(), input.end());
  RunResult r = runShell(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The final marker proves the loop reached every line rather than stopping early.
  EXPECT_NE(r.out.find("<<end>>"), std::string::npos) << r.out;
  return byLine(r.out);
}

TEST(BashCompletionTest, OffersCommandsAndFlags) {
  TempDir dir;
  std::string plain =
      saveScript(dir, "plain.bash", {"bash", "--no-descriptions"});
  std::string described = saveScript(dir, "described.bash", {"bash"});
  // A single Tab (type 9) with descriptions off, and cycling through a
  // menu (type 37) with them on: both insert plain words.
  for (const auto& [script, type] :
       {std::pair{plain, "9"}, std::pair{described, "37"}}) {
    // Both scripts must give the same plain word lists for every line in kLines, whatever the
    // completion type.
    auto got = bashComplete(script, type, linesOf(kLines));
    for (const LineCase& c : kLines) {
      EXPECT_EQ(sorted(got[c.line]), c.want)
          << "type " << type << ": " << c.line;
    }
  }
}

// The listing type shows "name  (description)" padded to a common width when several candidates
// remain. A single candidate ("sto") is inserted bare. The script without descriptions lists names
// only.
TEST(BashCompletionTest, ListsDescriptionsOnlyForSeveralCandidates) {
  TempDir dir;
  std::string described = saveScript(dir, "described.bash", {"bash"});
  std::string plain =
      saveScript(dir, "plain.bash", {"bash", "--no-descriptions"});
  const Words input = {"vemra-connect st", "vemra-connect update --",
                       "vemra-connect sto"};
  auto got =
      bashComplete(described, "63", input);  // the listing after a second Tab
  EXPECT_EQ(got["vemra-connect st"],
            (Words{"start   (Start the vemra-connect service)",
                   "status  (Show the status of the vemra-connect service)",
                   "stop    (Stop the vemra-connect service)"}));
  EXPECT_EQ(got["vemra-connect update --"],
            (Words{"--help     (help for update)",
                   "--version  (Version to download (e.g. v1.2.3), defaults to "
                   "latest)"}));
  EXPECT_EQ(got["vemra-connect sto"], (Words{"stop"}));
  got = bashComplete(plain, "63", input);
  EXPECT_EQ(got["vemra-connect st"], (Words{"start", "status", "stop"}));
}

// ---- zsh --------------------------------------------------------------------

// The interactive shell under test: compinit, the script (sourced, or
// autoloaded from $fpath), and a compadd wrapper that records the words
// and display strings of every addition. Ctrl-T completes the line, marks
// the end and clears the line.
constexpr char kZshSetup[] = R"(
PS1='%% '
if [[ $T_MODE == fpath ]]; then
  fpath=(${T_SCRIPT:h} $fpath)
  autoload -Uz compinit && compinit -u -D
else
  autoload -Uz compinit && compinit -u -D
  source $T_SCRIPT
fi
compadd() {
  # Filtering calls (-D, -O, -A) add nothing; pass them through.
  if (( ${@[(I)-[DOA]*]} )); then builtin compadd "$@"; return; fi
  local -a __m
  builtin compadd -O __m "$@"
  local i
  for (( i = 1; i <= $#; i++ )); do
    if [[ ${@[i]} == -d ]]; then
      (( i++ ))
      print -rl -- "${(@P)@[i]/#/D:}" >> $T_OUT
    fi
  done
  (( $#__m )) && print -rl -- "${(@)__m/#/W:}" >> $T_OUT
  builtin compadd "$@"
}
_t_complete() { zle complete-word; print -r -- '<<done>>' >> $T_OUT; zle kill-whole-line }
zle -N _t_complete
bindkey '^T' _t_complete
print -r -- '<<ready>>' >> $T_OUT
)";

// Runs an interactive zsh on a pseudo-terminal and types each line
// followed by Ctrl-T.
constexpr char kZshDriver[] = R"(
zmodload zsh/zpty || exit 2
T_MODE=$1 T_SCRIPT=$2 T_OUT=$3 T_SETUP=$4
shift 4
: > $T_OUT
zpty t 'zsh -f -i' || exit 3
trap 'zpty -d t 2>/dev/null' EXIT
zpty -w t "T_MODE=${(q)T_MODE} T_SCRIPT=${(q)T_SCRIPT} T_OUT=${(q)T_OUT}; source ${(q)T_SETUP}"
wait_for() {
  local n
  for (( n = 0; n < 1200; n++ )); do
    [[ $(<$T_OUT) == *"$1" ]] && return 0
    sleep 0.05
  done
  return 1
}
wait_for '<<ready>>' || exit 4
for line in "$@"; do
  print -r -- "<<line>> $line" >> $T_OUT
  zpty -w -n t "$line"$'\x14'
  wait_for '<<done>>' || exit 5
done
print -r -- '<<end>>' >> $T_OUT
)";

// Each map is keyed by the typed line. "words" holds the words zsh would insert, and "displays"
// holds the strings it would show.
struct ZshResult {
  std::map<std::string, Words> words;     // W: entries
  std::map<std::string, Words> displays;  // D: entries
};

// Results are read from the out file that the setup's compadd wrapper and the driver append to,
// not from the shell's standard output. The driver's exit codes 2 to 5 mean, in order, that
// zsh/zpty is missing, the pty shell could not start, setup never reported ready, or a line never
// finished.
ZshResult zshComplete(const std::string& mode, const std::string& script,
                      const Words& input) {
  TempDir dir;
  WriteFile(dir / "setup.zsh", kZshSetup);
  WriteFile(dir / "driver.zsh", kZshDriver);
  Words argv = {"/usr/bin/zsh", "-f",        dir / "driver.zsh", mode,
                script,         dir / "out", dir / "setup.zsh"};
  argv.insert(argv.end(), input.begin(), input.end());
  RunResult r = runShell(argv);
  // Read before the checks so that a failure message shows everything recorded so far.
  std::string out = ReadFile(dir / "out");
  EXPECT_EQ(r.exitCode, 0) << r.err << out;
  EXPECT_NE(out.find("<<end>>"), std::string::npos) << out;
  ZshResult result;
  // Entries are split by prefix: "W:" for an added word and "D:" for a display string. Any other
  // line is ignored.
  for (const auto& [line, entries] : byLine(out)) {
    auto& w = result.words[line];
    auto& d = result.displays[line];
    for (const std::string& e : entries) {
      if (e.starts_with("W:")) w.push_back(e.substr(2));
      if (e.starts_with("D:")) d.push_back(e.substr(2));
    }
  }
  return result;
}

TEST(ZshCompletionTest, SourcedScriptOffersCommandsWithDescriptions) {
  TempDir dir;
  std::string script = saveScript(dir, "vemra-connect.zsh", {"zsh"});
  ZshResult got = zshComplete("source", script, linesOf(kLines));
  for (const LineCase& c : kLines)
    EXPECT_EQ(sorted(got.words[c.line]), c.want) << c.line;
  // With descriptions, each display string pads the word and adds " -- " and the description.
  EXPECT_EQ(got.displays["vemra-connect st"],
            (Words{"start   -- Start the vemra-connect service",
                   "status  -- Show the status of the vemra-connect service",
                   "stop    -- Stop the vemra-connect service"}));
  EXPECT_EQ(got.displays["vemra-connect update --"],
            (Words{"--help     -- help for update",
                   "--version  -- Version to download (e.g. v1.2.3), defaults "
                   "to latest"}));
}

TEST(ZshCompletionTest, AutoloadedScriptWithoutDescriptions) {
  TempDir dir;
  // Saved under the name the completion system expects in $fpath.
  std::string script =
      saveScript(dir, "_vemra-connect", {"zsh", "--no-descriptions"});
  // Only index 0, 1, 2 and 9 are run. The autoloaded path is slow, and these cover commands,
  // flags, subcommands and a flag value.
  const std::vector<LineCase> cases = {kLines[0], kLines[1], kLines[2],
                                       kLines[9]};
  ZshResult got = zshComplete("fpath", script, linesOf(cases));
  for (const LineCase& c : cases) {
    EXPECT_EQ(sorted(got.words[c.line]), c.want) << c.line;
    // Without descriptions, the display strings must be the bare words themselves.
    EXPECT_EQ(sorted(got.displays[c.line]), c.want) << c.line;  // names alone
  }
}

// ---- fish -------------------------------------------------------------------

std::map<std::string, Words> fishComplete(const std::string& script,
                                          const Words& input) {
  // The -c program takes the script path as $argv[1] and the lines as the rest. For each line,
  // "complete -C" prints one candidate per output line, as name, tab and description.
  Words argv = {"/usr/bin/fish", "--no-config", "-c",
                "source $argv[1]; or exit 2\n"
                "for line in $argv[2..-1]\n"
                "  echo \"<<line>> $line\"\n"
                "  complete -C\"$line\"\n"
                "end\n"
                "echo '<<end>>'",
                script};
  argv.insert(argv.end(), input.begin(), input.end());
  RunResult r = runShell(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("<<end>>"), std::string::npos) << r.out;
  return byLine(r.out);
}

Words fishNames(const Words& entries) {
  Words out;
  // Everything from the first tab on is dropped. An entry without a tab is kept whole, since find
  // returns npos.
  for (const std::string& e : entries) out.push_back(e.substr(0, e.find('\t')));
  return sorted(out);
}

TEST(FishCompletionTest, OffersCommandsAndFlagsWithDescriptions) {
  TempDir dir;
  std::string script = saveScript(dir, "vemra-connect.fish", {"fish"});
  auto got = fishComplete(script, linesOf(kLines));
  for (const LineCase& c : kLines)
    EXPECT_EQ(fishNames(got[c.line]), c.want) << c.line;
  // This comparison is not sorted, so it also fixes the order in which fish prints the candidates.
  EXPECT_EQ(got["vemra-connect st"],
            (Words{"start\tStart the vemra-connect service",
                   "status\tShow the status of the vemra-connect service",
                   "stop\tStop the vemra-connect service"}));
  EXPECT_EQ(
      sorted(got["vemra-connect update --"]),
      (Words{
          "--help\thelp for update",
          "--version\tVersion to download (e.g. v1.2.3), defaults to latest"}));
}

TEST(FishCompletionTest, NoDescriptions) {
  TempDir dir;
  std::string script =
      saveScript(dir, "vemra-connect.fish", {"fish", "--no-descriptions"});
  auto got =
      fishComplete(script, {"vemra-connect st", "vemra-connect completion "});
  // Without descriptions, the entries must contain no tab at all, so they are compared directly
  // without fishNames.
  EXPECT_EQ(got["vemra-connect st"], (Words{"start", "status", "stop"}));
  EXPECT_EQ(got["vemra-connect completion "],
            (Words{"bash", "fish", "powershell", "zsh"}));
}

// ---- PowerShell -------------------------------------------------------------

// Whether (), {} and [] pair up outside single-quoted strings.
bool bracketsBalance(const std::string& s) {
  // Only brackets outside quotes are pushed. On a closing bracket, the top of the stack must be
  // its matching opener.
  std::string stack;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // Inside a single-quoted string, a doubled '' stands for one quote and does not end the
      // string. Brackets in quotes are ignored.
      if (c == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
      } else if (c == '\'') {
        quoted = false;
      }
      continue;
    }
    // A # starts a comment only at the start of the input, after a newline or after a space, so a
    // # inside a word is kept. Double-quoted strings get no special handling.
    if (c == '#' && (i == 0 || s[i - 1] == '\n' || s[i - 1] == ' ')) {
      i = s.find('\n', i);  // comment to the end of the line
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'') quoted = true;
    if (c == '(' || c == '{' || c == '[') stack.push_back(c);
    if (c == ')' || c == '}' || c == ']') {
      char open = c == ')' ? '(' : c == '}' ? '{' : '[';
      if (stack.empty() || stack.back() != open) return false;
      stack.pop_back();
    }
  }
  // An unclosed bracket or an unterminated quote counts as unbalanced. For example, "{ 'a)' }"
  // passes, while "{ 'a" fails.
  return stack.empty() && !quoted;
}

TEST(PowerShellCompletionTest, RegistersANativeCompleterWithTheCommandTable) {
  TempDir dir;
  std::string described = ReadFile(saveScript(dir, "d.ps1", {"powershell"}));
  std::string plain =
      ReadFile(saveScript(dir, "p.ps1", {"powershell", "--no-descriptions"}));
  for (const std::string* s : {&described, &plain}) {
    // With no PowerShell to run the script, its shape is checked by substrings, for both the
    // described and the plain variant.
    EXPECT_NE(s->find("Register-ArgumentCompleter -Native -CommandName "
                      "'vemra-connect' -ScriptBlock {"),
              std::string::npos);
    EXPECT_TRUE(bracketsBalance(*s));
    for (const std::string& name : kAllCommands) {
      // Each command needs an entry keyed "0/NAME" in the next-word table and a line indented
      // eight spaces that starts with 'NAME', '. This fixes the script's exact indentation.
      EXPECT_NE(s->find("$next.Add('0/" + name + "', "), std::string::npos)
          << name;
      EXPECT_NE(s->find("\n        '" + name + "', '"), std::string::npos)
          << name;
    }
    for (const char* key :
         {"'1/bash'", "'1/zsh'", "'1/fish'", "'1/powershell'"}) {
      // Completion's shells must appear as "1/..." keys, one level below the top-level commands.
      EXPECT_NE(s->find(key), std::string::npos) << key;
    }
    EXPECT_NE(s->find("[void]$takesValue.Add('"), std::string::npos);
    EXPECT_NE(s->find("'--version', '"), std::string::npos);
    EXPECT_NE(s->find("CompletionResult]::new("), std::string::npos);
  }
  EXPECT_NE(described.find(
                "'status', 'Show the status of the vemra-connect service'"),
            std::string::npos);
  EXPECT_NE(described.find("'--version', 'Version to download (e.g. v1.2.3), "
                           "defaults to latest'"),
            std::string::npos);
  // The plain script keeps the pairs but leaves each description empty and contains no description
  // text.
  EXPECT_NE(plain.find("'status', ''"), std::string::npos);
  EXPECT_EQ(plain.find("Show the status"), std::string::npos);
}

// ---- The completion command's own screens --------------------------------

TEST(CompletionCommandTest, ShellHelpScreen) {
  RunOptions o;
  o.binary = ProductBinary();
  // The shell subcommand's help adds its own --no-descriptions flag with a wider flag column.
  RunResult r = Exec({"completion", "bash", "--help"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "Generate the autocompletion script for bash.\n"
      "\n"
      "The script works best with the bash-completion package installed.\n"
      "To load completions in the current shell session:\n"
      "\n"
      "  source <(vemra-connect completion bash)\n"
      "\n"
      "To load completions for every new session, run once:\n"
      "\n"
      "  vemra-connect completion bash > /etc/bash_completion.d/vemra-connect\n"
      "\n"
      "and start a new shell.\n"
      "\n"
      "Usage:\n"
      "  vemra-connect completion bash [flags]\n"
      "\n"
      "Flags:\n"
      "  -h, --help              help for bash\n"
      "      --no-descriptions   disable completion descriptions\n");
  // A boolean flag given a non-boolean value exits 1 with nothing on standard output. Only the
  // start of standard error is checked, up to the first usage lines.
  r = Exec({"completion", "fish", "--no-descriptions=maybe"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      r.err.starts_with("Error: invalid argument \"maybe\" for "
                        "\"--no-descriptions\" flag: expected true or false\n"
                        "Usage:\n  vemra-connect completion fish [flags]\n"))
      << r.err;
}

}  // namespace
}  // namespace vemra::e2e

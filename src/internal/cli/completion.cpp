/*
 * Generates completion scripts for bash, zsh, fish and PowerShell from a command tree, and builds
 * the "completion" command that prints them. StateTable flattens the tree into numbered states,
 * once for each script. Each shell's generator turns those states into lookup tables and fills
 * them into a fixed script template through @KEY@ markers. At completion time the script replays
 * the typed words through its tables, so this C++ code never runs during completion. Each child of
 * the completion command keeps a shared switch for --no-descriptions and writes its script through
 * the given Writer.
 */
#include "internal/cli/completion.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::cli {

namespace {

// ---- The completion states ------------------------------------------------
//
// Every script walks the words before the cursor through the same table:
// state 0 is the root; a word that names a subcommand moves to that
// command's state; a flag is skipped (with its value when it takes one);
// any other word is a positional argument, after which no subcommand is
// offered. The words offered then are the state's flags when the current
// word begins with "-", and its subcommands otherwise.

struct Candidate {
  std::string word;
  // The text has already been passed through oneLine, so it never holds a line break or a tab.
  std::string desc;  // empty without descriptions
};

// One node of the completion walk, named by its index in StateTable::states(). The root is state 0
// because the root's addCommand call runs first.
struct State {
  // Appended in sortedChildren order, the same order as next, so the two lists stay parallel.
  std::vector<Candidate> commands;      // sorted by name
  // Holds the built-in "--help" and "-h" plus the command's own flags, each written with its
  // dashes.
  std::vector<Candidate> flags;         // sorted
  // Written with their "--" prefix. Switches and the help flags are never listed here, so a word
  // after them is read as a command or a positional argument.
  std::vector<std::string> valueFlags;  // flags that take the next word
  // Pairs of subcommand name and the index of that subcommand's state. In every script, a word
  // with no entry here makes the rest of the line positional.
  std::vector<std::pair<std::string, size_t>> next;  // word -> state
};

// Descriptions are shown on one line in every shell.
std::string oneLine(std::string_view s) {
  std::string out(s);
  // Each newline, tab or carriage return becomes one blank and runs are not collapsed, so "a\r\nb"
  // gives "a  b".
  std::replace_if(
      out.begin(), out.end(),
      [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
  return out;
}

// Not copyable. The script generators read it by reference through states(), and CompletionScript
// builds a new one for every call.
class StateTable {
 public:
  StateTable(const Command& root, bool descriptions)
      : descriptions_(descriptions) {
    // Starting with the root gives it index 0, which every generated script uses as its initial
    // state.
    addCommand(root, /*isRoot=*/true);
  }
  StateTable(const StateTable&) = delete;
  StateTable& operator=(const StateTable&) = delete;

  const std::vector<State>& states() const { return states_; }

 private:
  // With descriptions off, every desc is empty, and each generator checks for that before writing
  // a description.
  Candidate candidate(const std::string& word, const std::string& desc) const {
    return {word, descriptions_ ? oneLine(desc) : std::string()};
  }

  // The flags of `cmd` as typed, with the built-in help flag.
  void addFlags(const Command& cmd, State& s) const {
    // Both spellings of the help flag share this usage text; for example, the update command gets
    // "help for update".
    const std::string helpUsage = "help for " + cmd.name;
    s.flags.push_back(candidate("--help", helpUsage));
    s.flags.push_back(candidate("-h", helpUsage));
    for (const Flag& f : cmd.flags) {
      s.flags.push_back(candidate("--" + f.name, f.usage));
      // Only flags without a switchTarget take the next word as their value; "--help" and "-h"
      // never do.
      if (f.switchTarget == nullptr) s.valueFlags.push_back("--" + f.name);
    }
    // Sorted by byte comparison, so every "--" long form comes before "-h", because '-' sorts
    // below 'h'.
    std::sort(
        s.flags.begin(), s.flags.end(),
        [](const Candidate& a, const Candidate& b) { return a.word < b.word; });
  }

  // Returns pointers into cmd.children, ordered by name with std::sort; they stay valid only while
  // cmd does.
  static std::vector<const Command*> sortedChildren(const Command& cmd) {
    std::vector<const Command*> out;
    for (const Command& c : cmd.children) out.push_back(&c);
    std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) {
      return a->name < b->name;
    });
    return out;
  }

  // Appends cmd's state, then builds each child's subtree depth-first, and returns cmd's index.
  // For example, a root with children "b" and "a" and no grandchildren gives root 0, "a" 1 and "b"
  // 2.
  size_t addCommand(const Command& cmd, bool isRoot) {
    size_t id = states_.size();
    states_.emplace_back();
    // Filled before the loop, while states_[id] is still a live reference, because addFlags pushes
    // nothing onto states_.
    addFlags(cmd, states_[id]);
    for (const Command* child : sortedChildren(cmd)) {
      // The root's `help` takes command paths as its arguments.
      size_t childId = isRoot && child->name == "help"
                           ? addTopic(cmd, *child)
                           : addCommand(*child, /*isRoot=*/false);
      State& s = states_[id];  // the recursion may have moved the vector
      s.commands.push_back(candidate(child->name, child->shortDesc));
      // Added only after the child's whole subtree is built, so commands and next list the
      // children in the same sorted order.
      s.next.emplace_back(child->name, childId);
    }
    return id;
  }

  // The state after `help` and the topic words typed so far, which led to
  // `topic`: it offers the subcommands of `topic` and the flags of `help`.
  size_t addTopic(const Command& topic, const Command& help) {
    // Mirrors the tree below topic, but every state carries help's flags. For example, after "help
    // update" the offered flags are those of help, not those of update.
    size_t id = states_.size();
    states_.emplace_back();
    addFlags(help, states_[id]);
    for (const Command* child : sortedChildren(topic)) {
      // Each recursion builds the state for one more topic word, and it stops at commands that
      // have no children.
      size_t childId = addTopic(*child, help);
      State& s = states_[id];
      s.commands.push_back(candidate(child->name, child->shortDesc));
      s.next.emplace_back(child->name, childId);
    }
    return id;
  }

  // Read only by candidate().
  bool descriptions_;
  // The indices of this vector are the state numbers written into every script.
  std::vector<State> states_;
};

// ---- Quoting --------------------------------------------------------------

// A word in single quotes for bash and zsh.
std::string shQuote(std::string_view s) {
  // Each ' closes the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A word in single quotes for fish, where \ and ' are escaped.
std::string fishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A backslash goes before each backslash and each single quote, so it's becomes 'it\'s'.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// A word in single quotes for PowerShell, where every kind of single
// quote mark (also the typographic ones) is doubled.
std::string psQuote(std::string_view s) {
  // The marks are matched as UTF-8 byte sequences, and each match is written twice, so a right
  // single quotation mark inside a word appears doubled in the output.
  static constexpr std::string_view kQuoteMarks[] = {"'", "\u2018", "\u2019",
                                                     "\u201A", "\u201B"};
  std::string out = "'";
  for (size_t i = 0; i < s.size();) {
    bool quoted = false;
    for (std::string_view q : kQuoteMarks) {
      if (s.substr(i).starts_with(q)) {
        out += q;
        out += q;
        i += q.size();
        quoted = true;
        break;
      }
    }
    // Any other byte is copied unchanged, including each byte of a multibyte character that is not
    // a quote mark.
    if (!quoted) out += s[i++];
  }
  return out + "'";
}

// A name usable inside shell function names: other characters become "_".
std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Only ASCII letters, digits and underscore pass. Every other byte becomes one underscore, so
    // "vemra-connect" gives "vemra_connect".
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

// Replaces every "@KEY@" of `tmpl` by its value.
std::string fill(
    std::string_view tmpl,
    const std::vector<std::pair<std::string, std::string>>& values) {
  // Scans the template once from left to right. Inserted values are never rescanned, so a value
  // that contains "@KEY@" stays literal.
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    bool replaced = false;
    if (tmpl[i] == '@') {
      // Keys are tried in the order given. An '@' that starts no known marker is copied as a
      // single character.
      for (const auto& [key, value] : values) {
        std::string marker = "@" + key + "@";
        if (tmpl.substr(i).starts_with(marker)) {
          out += value;
          i += marker.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

// ---- bash -----------------------------------------------------------------

constexpr std::string_view kBashTemplate = R"(# bash completion for @NAME@
#
# Load it into the current shell with
#   source <(@NAME@ completion bash)
# It works best with the bash-completion package installed.

# Sets REPLY to the state that word $2 leads to from state $1, or to "".
@P@_next()
{
    case "$1/$2" in
@NEXT@        *) REPLY= ;;
    esac
}

# Succeeds when $2 is a flag of state $1 that takes the next word as value.
@P@_takes_value()
{
    case "$1/$2" in
@VALUE@        *) return 1 ;;
    esac
}

# Fills the arrays @P@_words and @P@_descs with the candidates
# of kind $2 (commands or flags) in state $1.
@P@_candidates()
{
    case "$2/$1" in
@CANDIDATES@        *) @P@_words=(); @P@_descs=() ;;
    esac
}

@P@()
{
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()

    local state=0 positional=0 flags_ended=0 i word REPLY
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((!flags_ended)); then
            case $word in
                --) flags_ended=1; positional=1; continue ;;
                -*)
                    if [[ $word != *=* ]] && @P@_takes_value "$state" "$word"; then
                        # The current word is this flag's value: nothing to offer.
                        ((i + 1 == cword)) && return 0
                        ((i += 1))
                    fi
                    continue
                    ;;
            esac
        fi
        ((positional)) && continue
        @P@_next "$state" "$word"
        if [[ -n $REPLY ]]; then state=$REPLY; else positional=1; fi
    done

    local kind=commands
    if ((!flags_ended)) && [[ $cur == -* ]]; then
        [[ $cur == *=* ]] && return 0
        kind=flags
    elif ((positional)); then
        return 0
    fi

    local -a @P@_words=() @P@_descs=() names=() descs=()
    @P@_candidates "$state" "$kind"
    for i in "${!@P@_words[@]}"; do
        if [[ ${@P@_words[i]} == "$cur"* ]]; then
            names+=("${@P@_words[i]}")
            descs+=("${@P@_descs[i]-}")
        fi
    done

    # Descriptions are shown only when bash lists several candidates; a
    # single candidate, or one picked from a cycling menu, is inserted as
    # the plain word. All names are padded to one width, so the common
    # prefix that bash inserts never reaches into a description.
    if ((${#names[@]} > 1)) && [[ ${COMP_TYPE-} != 37 && ${COMP_TYPE-} != 42 ]]; then
        local width=0 max=$((${COLUMNS:-80} - 1)) line
        for word in "${names[@]}"; do
            ((${#word} > width)) && width=${#word}
        done
        for i in "${!names[@]}"; do
            [[ -n ${descs[i]} ]] || continue
            printf -v line '%-*s  (%s)' "$width" "${names[i]}" "${descs[i]}"
            ((${#line} > max && max > width + 3)) && line=${line:0:max}
            names[i]=$line
        done
    fi
    COMPREPLY=("${names[@]}")
    return 0
}

complete -F @P@ @QNAME@
)";

// Writes three case tables for the bash template: "state/word" gives the next state, "state/flag"
// marks flags that take a value, and "kind/state" fills parallel arrays of words and descriptions.
std::string bashScript(const Command& root, const StateTable& table) {
  // A prefix such as "_vemra_connect". The template appends _next, _takes_value and _candidates to
  // it, and also uses it alone as the function named in complete -F.
  const std::string p = "_" + identifier(root.name);
  std::string next, value, candidates;
  const auto& states = table.states();
  for (size_t id = 0; id < states.size(); ++id) {
    const State& s = states[id];
    const std::string sid = std::to_string(id);
    // Each key is quoted as a whole, so a word with blanks or glob characters matches literally as
    // a case pattern. For example, when update's state is 7, the line is '0/update') REPLY=7 ;;.
    for (const auto& [word, to] : s.next) {
      next += "        " + shQuote(sid + "/" + word) +
              ") REPLY=" + std::to_string(to) + " ;;\n";
    }
    for (const std::string& f : s.valueFlags) {
      value += "        " + shQuote(sid + "/" + f) + ") return 0 ;;\n";
    }
    // Empty lists are skipped, so a state without subcommands gets no commands/ entry, and the
    // template's fallback case empties both arrays.
    auto emit = [&](const char* kind, const std::vector<Candidate>& list) {
      if (list.empty()) return;
      std::string words, descs;
      for (const Candidate& c : list) {
        words += " " + shQuote(c.word);
        // A description is quoted even when it is empty, so both arrays keep the same length and
        // index i in each refers to the same candidate.
        descs += " " + shQuote(c.desc);
      }
      candidates += "        " + shQuote(std::string(kind) + "/" + sid) + ")\n";
      // substr(1) drops the blank added before the first word; the list is not empty at this
      // point.
      candidates += "            " + p + "_words=(" + words.substr(1) + ")\n";
      candidates += "            " + p + "_descs=(" + descs.substr(1) + ")\n";
      candidates += "            ;;\n";
    };
    emit("commands", s.commands);
    emit("flags", s.flags);
  }
  // QNAME is the quoted name used on the complete line, while NAME goes unquoted into the
  // template's comment lines.
  return fill(kBashTemplate, {{"NAME", root.name},
                              {"QNAME", shQuote(root.name)},
                              {"P", p},
                              {"NEXT", next},
                              {"VALUE", value},
                              {"CANDIDATES", candidates}});
}

// ---- zsh ------------------------------------------------------------------

constexpr std::string_view kZshTemplate = R"(#compdef @NAME@
# zsh completion for @NAME@
#
# Load it into the current shell (after compinit) with
#   source <(@NAME@ completion zsh)
# or save it as _@NAME@ in a directory of $fpath.

# Sets REPLY to the state that word $2 leads to from state $1, or to "".
@P@_next() {
  case "$1/$2" in
@NEXT@    (*) REPLY= ;;
  esac
}

# Succeeds when $2 is a flag of state $1 that takes the next word as value.
@P@_takes_value() {
  case "$1/$2" in
@VALUE@    (*) return 1 ;;
  esac
}

# Sets reply to the candidates ("word:description") of kind $2 (commands
# or flags) in state $1.
@P@_candidates() {
  case "$2/$1" in
@CANDIDATES@    (*) reply=() ;;
  esac
}

# The completion system runs this with its own option settings, which the
# helpers it calls (_describe) rely on; they must not be reset here.
_@NAME@() {
  local state=0 positional=0 flags_ended=0 i word REPLY
  local -a reply
  for (( i = 2; i < CURRENT; i++ )); do
    word=${words[i]}
    if (( ! flags_ended )); then
      case $word in
        (--) flags_ended=1; positional=1; continue ;;
        (-*)
          if [[ $word != *=* ]] && @P@_takes_value $state $word; then
            # The current word is this flag's value: nothing to offer.
            (( i + 1 == CURRENT )) && return 1
            (( i += 1 ))
          fi
          continue ;;
      esac
    fi
    (( positional )) && continue
    @P@_next $state $word
    if [[ -n $REPLY ]]; then state=$REPLY; else positional=1; fi
  done

  local cur=${words[CURRENT]} kind=commands
  if (( ! flags_ended )) && [[ $cur == -* ]]; then
    [[ $cur == *=* ]] && return 1
    kind=flags
  elif (( positional )); then
    return 1
  fi
  @P@_candidates $state $kind
  (( ${#reply} )) || return 1
  if [[ $kind == flags ]]; then
    _describe -t options 'flag' reply
  else
    _describe -t commands 'command' reply
  fi
}

if [[ ${funcstack[1]-} == _@NAME@ ]]; then
  _@NAME@ "$@"
else
  compdef _@NAME@ @QNAME@
fi
)";

// A candidate as _describe reads it: colons in the word are escaped.
std::string zshSpec(const Candidate& c) {
  std::string out;
  for (char ch : c.word) {
    // Colons and backslashes in the word get a backslash, so "a:b" becomes "a\:b" and _describe
    // does not split inside the word.
    if (ch == ':' || ch == '\\') out += '\\';
    out += ch;
  }
  // Without a description the spec is the word alone, with no trailing colon.
  if (!c.desc.empty()) out += ":" + c.desc;
  return out;
}

std::string zshScript(const Command& root, const StateTable& table) {
  // This prefix names only the helper functions; the completion function itself is "_" followed by
  // the unmodified program name, as set in the template.
  const std::string p = "__" + identifier(root.name);
  std::string next, value, candidates;
  const auto& states = table.states();
  for (size_t id = 0; id < states.size(); ++id) {
    const State& s = states[id];
    const std::string sid = std::to_string(id);
    for (const auto& [word, to] : s.next) {
      // Written in the parenthesized pattern form that the template's fallback "(*)" case also
      // uses.
      next += "    (" + shQuote(sid + "/" + word) +
              ") REPLY=" + std::to_string(to) + " ;;\n";
    }
    for (const std::string& f : s.valueFlags) {
      value += "    (" + shQuote(sid + "/" + f) + ") return 0 ;;\n";
    }
    auto emit = [&](const char* kind, const std::vector<Candidate>& list) {
      if (list.empty()) return;
      candidates += "    (" + shQuote(std::string(kind) + "/" + sid) + ")\n";
      candidates += "      reply=(";
      for (size_t i = 0; i < list.size(); ++i) {
        // Each spec after the first starts on its own indented line inside the reply=( ... )
        // array.
        if (i > 0) candidates += "\n        ";
        // The spec is built first and then quoted as a whole, so the backslashes for _describe
        // pass unchanged through the single quotes.
        candidates += shQuote(zshSpec(list[i]));
      }
      candidates += ")\n      ;;\n";
    };
    emit("commands", s.commands);
    emit("flags", s.flags);
  }
  return fill(kZshTemplate, {{"NAME", root.name},
                             {"QNAME", shQuote(root.name)},
                             {"P", p},
                             {"NEXT", next},
                             {"VALUE", value},
                             {"CANDIDATES", candidates}});
}

// ---- fish -----------------------------------------------------------------

constexpr std::string_view kFishTemplate = R"(# fish completion for @NAME@
#
# Load it into the current shell with
#   @NAME@ completion fish | source
# or save it as ~/.config/fish/completions/@NAME@.fish.

# Prints the state that word $argv[2] leads to from state $argv[1], or
# nothing.
function @P@_next
    switch "$argv[1]/$argv[2]"
@NEXT@    end
end

# Succeeds when $argv[2] is a flag of state $argv[1] that takes the next
# word as its value.
function @P@_takes_value
    switch "$argv[1]/$argv[2]"
@VALUE@        case '*'
            return 1
    end
end

# Prints the state of the command line before the cursor, whether a
# positional argument was seen (1) and whether "--" ended the flags (1).
function @P@_state
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l state 0
    set -l positional 0
    set -l flags_ended 0
    set -l skip 0
    for word in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        if test $flags_ended = 0
            if test "$word" = --
                set flags_ended 1
                set positional 1
                continue
            end
            if string match -q -- '-*' $word
                if not string match -q -- '*=*' $word; and @P@_takes_value $state $word
                    set skip 1
                end
                continue
            end
        end
        test $positional = 1; and continue
        set -l next (@P@_next $state $word)
        if test -n "$next"
            set state $next
        else
            set positional 1
        end
    end
    echo $state $positional $flags_ended
end

# Succeeds when the command line is in state $argv[1] and a subcommand may
# follow.
function @P@_commands_at
    test (@P@_state) = "$argv[1] 0 0"
end

# Succeeds when the command line is in state $argv[1] and flags may follow.
function @P@_flags_at
    string match -q -- "$argv[1] * 0" (@P@_state)
end

complete -c @QNAME@ -f
@COMPLETE@)";

// Unlike the other generators, this one writes one complete line per candidate. Each line is
// guarded by a -n condition that reruns the state walk and compares the result with its state id.
std::string fishScript(const Command& root, const StateTable& table) {
  const std::string p = "__" + identifier(root.name);
  // Quoted once here and reused on every "complete -c" line.
  const std::string qname = fishQuote(root.name);
  std::string next, value, complete;
  const auto& states = table.states();
  for (size_t id = 0; id < states.size(); ++id) {
    const State& s = states[id];
    const std::string sid = std::to_string(id);
    for (const auto& [word, to] : s.next) {
      // Each case echoes the target state. A word with no case prints nothing, and the template
      // then treats that word as positional.
      next += "        case " + fishQuote(sid + "/" + word) +
              "\n            echo " + std::to_string(to) + "\n";
    }
    for (const std::string& f : s.valueFlags) {
      value += "        case " + fishQuote(sid + "/" + f) +
               "\n            return 0\n";
    }
    for (const Candidate& c : s.commands) {
      // The "_commands_at id" condition holds only in state id with no positional word and no
      // "--", which matches the template's "id 0 0" test.
      complete += "complete -c " + qname + " -n " +
                  fishQuote(p + "_commands_at " + sid) + " -a " +
                  fishQuote(c.word);
      if (!c.desc.empty()) complete += " -d " + fishQuote(c.desc);
      complete += "\n";
    }
    for (const Candidate& c : s.flags) {
      // The "_flags_at id" condition holds in state id whether or not a positional word was seen,
      // as long as "--" was not.
      complete +=
          "complete -c " + qname + " -n " + fishQuote(p + "_flags_at " + sid);
      bool isLong = c.word.starts_with("--");
      // Long flags are passed to -l without their "--" and the single-dash help to -s without its
      // "-"; for example, "--version" becomes -l 'version'.
      complete += isLong ? " -l " + fishQuote(c.word.substr(2))
                         : " -s " + fishQuote(c.word.substr(1));
      if (std::find(s.valueFlags.begin(), s.valueFlags.end(), c.word) !=
          s.valueFlags.end()) {
        complete += " -x";  // takes a value, and no file names for it
      }
      if (!c.desc.empty()) complete += " -d " + fishQuote(c.desc);
      complete += "\n";
    }
  }
  return fill(kFishTemplate, {{"NAME", root.name},
                              {"QNAME", qname},
                              {"P", p},
                              {"NEXT", next},
                              {"VALUE", value},
                              {"COMPLETE", complete}});
}

// ---- PowerShell -----------------------------------------------------------

constexpr std::string_view kPowerShellTemplate =
    R"(# powershell completion for @NAME@
#
# Load it into the current shell with
#   @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName @QNAME@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # Keys are "state/word"; letter case counts, as on the command line.
    $next = [System.Collections.Generic.Dictionary[string,int]]::new([System.StringComparer]::Ordinal)
@NEXT@
    $takesValue = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
@VALUE@
    # Candidates by "commands/state" or "flags/state": words, each followed
    # by its description.
    $candidates = [System.Collections.Generic.Dictionary[string,object[]]]::new([System.StringComparer]::Ordinal)
@CANDIDATES@
    # The words before the one being completed, without the program's name.
    $words = @()
    foreach ($element in $CommandAst.CommandElements) {
        if ($element.Extent.StartOffset -lt $CursorPosition) {
            $words += $element.Extent.Text
        }
    }
    $count = $words.Count
    if ($WordToComplete -ne '') { $count -= 1 }

    $state = 0
    $positional = $false
    $flagsEnded = $false
    for ($i = 1; $i -lt $count; $i++) {
        $word = $words[$i]
        if (-not $flagsEnded) {
            if ($word -ceq '--') { $flagsEnded = $true; $positional = $true; continue }
            if ($word.StartsWith('-')) {
                if (-not $word.Contains('=') -and $takesValue.Contains("$state/$word")) {
                    # The word being completed is this flag's value: nothing to offer.
                    if ($i + 1 -eq $count) { return }
                    $i++
                }
                continue
            }
        }
        if ($positional) { continue }
        $to = 0
        if ($next.TryGetValue("$state/$word", [ref]$to)) { $state = $to } else { $positional = $true }
    }

    $kind = 'commands'
    if (-not $flagsEnded -and $WordToComplete.StartsWith('-')) {
        if ($WordToComplete.Contains('=')) { return }
        $kind = 'flags'
    } elseif ($positional) {
        return
    }
    $list = $null
    if (-not $candidates.TryGetValue("$kind/$state", [ref]$list)) { return }
    for ($j = 0; $j + 1 -lt $list.Count; $j += 2) {
        $candidate = $list[$j]
        $description = $list[$j + 1]
        if ($candidate.StartsWith($WordToComplete, [System.StringComparison]::Ordinal)) {
            if ($description -eq '') { $description = $candidate }
            [System.Management.Automation.CompletionResult]::new($candidate, $candidate, 'ParameterValue', $description)
        }
    }
}
)";

// Emits one Add call per entry into the template's $next, $takesValue and $candidates collections.
// No function prefix is needed, since everything runs inside one script block.
std::string powerShellScript(const Command& root, const StateTable& table) {
  std::string next, value, candidates;
  const auto& states = table.states();
  for (size_t id = 0; id < states.size(); ++id) {
    const State& s = states[id];
    const std::string sid = std::to_string(id);
    for (const auto& [word, to] : s.next) {
      // Dictionary.Add throws on a repeated key, so the names of one command's children must be
      // distinct for completion to return results.
      next += "    $next.Add(" + psQuote(sid + "/" + word) + ", " +
              std::to_string(to) + ")\n";
    }
    for (const std::string& f : s.valueFlags) {
      // [void] discards the bool that HashSet.Add returns; without it, that value would become
      // output of the completer.
      value += "    [void]$takesValue.Add(" + psQuote(sid + "/" + f) + ")\n";
    }
    auto emit = [&](const char* kind, const std::vector<Candidate>& list) {
      if (list.empty()) return;
      candidates += "    $candidates.Add(" +
                    psQuote(std::string(kind) + "/" + sid) + ", @(";
      // Words and descriptions alternate in one flat array, which the template reads two at a
      // time, using the word itself when the description is empty.
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) candidates += ",";
        candidates +=
            "\n        " + psQuote(list[i].word) + ", " + psQuote(list[i].desc);
      }
      candidates += "))\n";
    };
    emit("commands", s.commands);
    emit("flags", s.flags);
  }
  return fill(kPowerShellTemplate, {{"NAME", root.name},
                                    {"QNAME", psQuote(root.name)},
                                    {"NEXT", next},
                                    {"VALUE", value},
                                    {"CANDIDATES", candidates}});
}

// ---- The completion command -----------------------------------------------

struct ShellInfo {
  Shell shell;
  const char* name;
  const char* howTo;  // @NAME@ is the program's name
};

// One entry per Shell value, in the order the completion subcommands are created. Each howTo is
// filled with the root's name to give that subcommand's long help.
constexpr ShellInfo kShells[] = {
    {Shell::kBash, "bash",
     "Generate the autocompletion script for bash.\n"
     "\n"
     "The script works best with the bash-completion package installed.\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  source <(@NAME@ completion bash)\n"
     "\n"
     "To load completions for every new session, run once:\n"
     "\n"
     "  @NAME@ completion bash > /etc/bash_completion.d/@NAME@\n"
     "\n"
     "and start a new shell.\n"},
    {Shell::kZsh, "zsh",
     "Generate the autocompletion script for zsh.\n"
     "\n"
     "The completion system must be enabled, for example in ~/.zshrc:\n"
     "\n"
     "  autoload -U compinit; compinit\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  source <(@NAME@ completion zsh)\n"
     "\n"
     "To load completions for every new session, run once:\n"
     "\n"
     "  @NAME@ completion zsh > \"${fpath[1]}/_@NAME@\"\n"
     "\n"
     "and start a new shell.\n"},
    {Shell::kFish, "fish",
     "Generate the autocompletion script for fish.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  @NAME@ completion fish | source\n"
     "\n"
     "To load completions for every new session, run once:\n"
     "\n"
     "  @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n"
     "\n"
     "and start a new shell.\n"},
    {Shell::kPowerShell, "powershell",
     "Generate the autocompletion script for powershell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "  @NAME@ completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load completions for every new session, add the output of the\n"
     "above command to your powershell profile.\n"},
};

}  // namespace

// Builds a new StateTable on each call, so the script reflects root as it is at that moment.
std::string CompletionScript(Shell shell, const Command& root,
                             bool descriptions) {
  StateTable table(root, descriptions);
  switch (shell) {
    case Shell::kBash:
      return bashScript(root, table);
    case Shell::kZsh:
      return zshScript(root, table);
    case Shell::kFish:
      return fishScript(root, table);
    case Shell::kPowerShell:
      return powerShellScript(root, table);
  }
  // Reached only for a value outside the four enumerators, and it yields an empty script.
  return {};
}

// The returned "completion" parent has no action, so running it alone shows its help. Every child
// action holds root by reference, so root must outlive them.
Command NewCompletionCommand(const Command& root, Writer out) {
  Command completion;
  completion.name = "completion";
  completion.shortDesc =
      "Generate the autocompletion script for the specified shell";
  for (const ShellInfo& info : kShells) {
    Command c;
    c.name = info.name;
    c.shortDesc =
        std::string("Generate the autocompletion script for ") + info.name;
    // For the root name vemra-connect, the bash help then reads "source <(vemra-connect completion
    // bash)".
    c.longDesc = fill(info.howTo, {{"NAME", root.name}});
    // The switch lives as long as any copy of the command does.
    auto noDescriptions = std::make_shared<bool>(false);
    // Setting only switchTarget makes this a switch, so StateTable never lists it as a value flag
    // and no script skips a word after it.
    c.flags.push_back({.name = "no-descriptions",
                       .usage = "disable completion descriptions",
                       .switchTarget = noDescriptions.get()});
    // The shared_ptr is captured by value, which keeps the bool alive after this function returns;
    // out is copied, and root is held by reference.
    c.action = [&root, out, shell = info.shell, noDescriptions](
                   const Command&, const std::vector<std::string>&) {
      // The script is built when the action runs, after the flag parser has stored whether
      // --no-descriptions was given, not when the command is created.
      std::string script = CompletionScript(shell, root, !*noDescriptions);
      out(script);
    };
    completion.children.push_back(std::move(c));
  }
  return completion;
}

}  // namespace vemra::cli

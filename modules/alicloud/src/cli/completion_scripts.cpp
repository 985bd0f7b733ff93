#include "cli/completion_scripts.hpp"

#include <vector>

#include "cli/reference.hpp"

namespace cli::completions {

namespace {

using reference::HELP_SUMMARY;

// The table seen the way a shell walks it: the words allowed first, the
// sub-commands of each group, and the commands that take flags.
struct Shape {
  std::vector<const Command*> top;  // commands and groups, in table order
  std::vector<const Command*> groups;
  std::vector<const Command*> runnable;  // commands and sub-commands
};

Shape shape_of(std::span<const Command> table) {
  Shape shape;
  for (const auto& c : table) {
    const bool group = c.handler == nullptr;
    if (c.group.empty()) shape.top.push_back(&c);
    if (group) shape.groups.push_back(&c);
    if (!group) shape.runnable.push_back(&c);
  }
  return shape;
}

std::vector<const Command*> subs_in(std::span<const Command> table, const Command& group) {
  std::vector<const Command*> subs;
  for (const auto& c : table) {
    if (c.group == group.name) subs.push_back(&c);
  }
  return subs;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::vector<std::string> names_of(const std::vector<const Command*>& commands) {
  std::vector<std::string> names;
  for (const Command* c : commands) names.emplace_back(c->name);
  return names;
}

// POSIX shells and zsh: one single-quoted word.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// ---- bash -----------------------------------------------------------------

std::string bash_words(const std::vector<std::string>& words) { return sh_quote(joined(words)); }

// ---- zsh ------------------------------------------------------------------

// An item of _describe: "name:description", colons in the name escaped.
std::string zsh_item(std::string_view name, std::string_view description) {
  std::string item;
  for (char ch : name) item += ch == ':' ? std::string("\\:") : std::string(1, ch);
  return sh_quote(item + ":" + std::string(description));
}

std::string zsh_items(const std::vector<const Command*>& commands) {
  std::string out;
  for (const Command* c : commands) out += " " + zsh_item(c->name, c->summary);
  return out;
}

// A text between _arguments' brackets, where only ] and \ are special.
std::string zsh_bracketed(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == ']' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

std::string zsh_argument(const Flag& f) {
  std::string argument = f.repeat == Repeat::Many ? "*" : "";
  argument += std::string(f.name) + "[" + zsh_bracketed(f.summary) + "]";
  if (f.takes == Takes::Value) {
    std::string message;
    for (char ch : f.metavar) message += ch == ':' ? std::string("\\:") : std::string(1, ch);
    // A single space as the action shows the message and offers nothing.
    argument += ":" + message +
                (f.kind == ValueKind::File   ? ":_files"
                 : is_named_in_files(f.kind) ? ":_velmo_alicloud_names"
                                             : ": ");
  }
  return sh_quote(argument);
}

// ---- fish -----------------------------------------------------------------

std::string fish_quote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

// The start of a completion that applies once the words typed name `key`.
std::string fish_at(std::string_view key) {
  return "complete -c velmo-alicloud -n " + fish_quote("__velmo_alicloud_at " + fish_quote(key));
}

// "-l json", "-s h", or "-a word".
std::string fish_word(std::string_view word) {
  if (word.starts_with("--")) return "-l " + std::string(word.substr(2));
  if (word.starts_with("-")) return "-s " + std::string(word.substr(1));
  return "-a " + fish_quote(word);
}

}  // namespace

std::string bash(std::span<const Command> table) {
  const Shape shape = shape_of(table);
  std::vector<std::string> top_words;
  for (const auto& w : reference::top_level_words()) {
    if (w.word.starts_with("-")) top_words.emplace_back(w.word);
  }
  std::vector<std::string> commands = names_of(shape.top);
  std::vector<std::string> with_help = commands;
  for (const auto& w : reference::top_level_words()) {
    if (!w.word.starts_with("-")) with_help.emplace_back(w.word);
  }

  std::string out =
      "# bash completion for velmo-alicloud\n"
      "# Made from the tool's command table at build time: add a command or a flag\n"
      "# there, not here.\n"
      "\n"
      "# The names the configuration files hold (profiles, accounts, hosts,\n"
      "# regions) and the products of call come from the tool itself. bash puts\n"
      "# a match on the line as it stands, so each is offered escaped for the\n"
      "# shell and read without word splitting or file-name expansion: a\n"
      "# profile \"p*\" must not become the files of this folder, nor \"p;id\" end\n"
      "# the command.\n"
      "_velmo_alicloud_names() {\n"
      "  local typed=${COMP_WORDS[COMP_CWORD]} cur= name i\n"
      "  # The word as the shell will read it: \"p\\*\" is p*.\n"
      "  for ((i = 0; i < ${#typed}; i++)); do\n"
      "    [[ ${typed:i:1} == \\\\ ]] && ((++i))\n"
      "    cur+=${typed:i:1}\n"
      "  done\n"
      "  COMPREPLY=()\n"
      "  while IFS= read -r name; do\n"
      "    printf -v name %q \"$name\"\n"
      "    COMPREPLY+=(\"$name\")\n"
      "  done < <(command velmo-alicloud __complete \"${COMP_WORDS[@]:1:COMP_CWORD-1}\" \"$cur\" 2>/dev/null)\n"
      "}\n"
      "\n"
      "_velmo_alicloud() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local command=${COMP_WORDS[1]} first=2 i\n"
      "  COMPREPLY=()\n"
      "  if ((COMP_CWORD == 1)); then\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W " +
      bash_words(top_words) +
      " -- \"$cur\"))\n"
      "    else\n"
      "      COMPREPLY=($(compgen -W " +
      bash_words(with_help) +
      " -- \"$cur\"))\n"
      "    fi\n"
      "    return 0\n"
      "  fi\n"
      "  case $command in\n"
      "    help)\n"
      "      # help <command> [<sub-command>]\n"
      "      if ((COMP_CWORD == 2)); then\n"
      "        COMPREPLY=($(compgen -W " +
      bash_words(commands) +
      " -- \"$cur\"))\n"
      "      elif ((COMP_CWORD == 3)); then\n"
      "        case ${COMP_WORDS[2]} in\n";
  for (const Command* g : shape.groups) {
    out += "          " + sh_quote(g->name) + ") COMPREPLY=($(compgen -W " + bash_words(names_of(subs_in(table, *g))) +
           " -- \"$cur\")) ;;\n";
  }
  out +=
      "        esac\n"
      "      fi\n"
      "      return 0\n"
      "      ;;\n";
  for (const Command* g : shape.groups) {
    out += "    " + sh_quote(g->name) +
           ")\n"
           "      if ((COMP_CWORD == 2)); then\n"
           "        if [[ $cur == -* ]]; then\n"
           "          COMPREPLY=($(compgen -W '--help -h' -- \"$cur\"))\n"
           "        else\n"
           "          COMPREPLY=($(compgen -W " +
           bash_words(names_of(subs_in(table, *g))) +
           " -- \"$cur\"))\n"
           "        fi\n"
           "        return 0\n"
           "      fi\n"
           "      command+=\" ${COMP_WORDS[2]}\" first=3\n"
           "      ;;\n";
  }
  out +=
      "  esac\n"
      "  # Every word after a bare -- is an operand.\n"
      "  for ((i = first; i < COMP_CWORD; i++)); do\n"
      "    [[ ${COMP_WORDS[i]} == -- ]] && return 0\n"
      "  done\n"
      "  local flags values files named\n"
      "  case $command in\n";
  for (const Command* c : shape.runnable) {
    std::vector<std::string> flags;
    std::vector<std::string> values;
    std::vector<std::string> files;
    std::vector<std::string> named;
    for (const auto& f : c->flags) {
      flags.emplace_back(f.name);
      if (f.takes == Takes::Value) values.emplace_back(f.name);
      if (f.kind == ValueKind::File) files.emplace_back(f.name);
      if (is_named_in_files(f.kind)) named.emplace_back(f.name);
    }
    flags.insert(flags.end(), {"--help", "-h"});
    out += "    " + sh_quote(full_name(*c)) + ") flags=" + bash_words(flags) + " values=" + bash_words(values) +
           " files=" + bash_words(files) + " named=" + bash_words(named) + " ;;\n";
  }
  out +=
      "    *) return 0 ;;\n"
      "  esac\n"
      "  if [[ -n $prev && \" $files \" == *\" $prev \"* ]]; then\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "  elif [[ -n $prev && \" $named \" == *\" $prev \"* ]]; then\n"
      "    _velmo_alicloud_names\n"
      "  elif [[ -n $prev && \" $values \" == *\" $prev \"* ]]; then\n"
      "    return 0\n"
      "  elif [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
      "  else\n"
      "    _velmo_alicloud_names\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -F _velmo_alicloud velmo-alicloud\n";
  return out;
}

std::string zsh(std::span<const Command> table) {
  const Shape shape = shape_of(table);
  std::string first;
  std::string help_word;
  for (const auto& w : reference::top_level_words()) {
    if (w.word.starts_with("-")) {
      first += " " + zsh_item(w.word, w.meaning);
    } else {
      help_word += " " + zsh_item(w.word, w.meaning);
    }
  }
  std::string out =
      "#compdef velmo-alicloud\n"
      "# zsh completion for velmo-alicloud\n"
      "# Made from the tool's command table at build time: add a command or a flag\n"
      "# there, not here.\n"
      "\n"
      "local command=$words[2]\n"
      "local -a cmds first help_word subs\n"
      "# The words as the shell reads them, before the shifts below: the tool\n"
      "# itself offers the names the configuration files hold and the products\n"
      "# of call. The names are read without file-name expansion, and compadd\n"
      "# escapes each for the shell (\"p*\" goes in as p\\*).\n"
      "local -a velmo_typed\n"
      "velmo_typed=(\"${(@Q)words[2,CURRENT-1]}\")\n"
      "_velmo_alicloud_names() {\n"
      "  local -a names\n"
      "  names=(\"${(@f)$(command velmo-alicloud __complete \"${(@)velmo_typed}\" \"${(Q)PREFIX}\" 2>/dev/null)}\")\n"
      "  names=(\"${(@)names:#}\")\n"
      "  compadd -a names\n"
      "}\n"
      "cmds=(" +
      zsh_items(shape.top) +
      " )\n"
      "first=(" +
      first +
      " )\n"
      "help_word=(" +
      help_word +
      " )\n"
      "if (( CURRENT == 2 )); then\n"
      "  if [[ $PREFIX == -* ]]; then\n"
      "    _describe -t options 'velmo-alicloud option' first\n"
      "  else\n"
      "    _describe -t commands 'velmo-alicloud command' cmds -- help_word\n"
      "  fi\n"
      "  return\n"
      "fi\n"
      "case $command in\n"
      "  help)\n"
      "    # help <command> [<sub-command>]\n"
      "    if (( CURRENT == 3 )); then\n"
      "      _describe -t commands 'command' cmds\n"
      "    elif (( CURRENT == 4 )); then\n"
      "      case $words[3] in\n";
  for (const Command* g : shape.groups) {
    out += "        " + sh_quote(g->name) + ") subs=(" + zsh_items(subs_in(table, *g)) +
           " ); _describe -t commands 'sub-command' subs ;;\n";
  }
  out +=
      "      esac\n"
      "    fi\n"
      "    return\n"
      "    ;;\n";
  for (const Command* g : shape.groups) {
    out += "  " + sh_quote(g->name) +
           ")\n"
           "    if (( CURRENT == 3 )); then\n"
           "      subs=(" +
           zsh_items(subs_in(table, *g)) +
           " )\n"
           "      _describe -t commands " +
           sh_quote(std::string(g->name) + " sub-command") +
           " subs\n"
           "      return\n"
           "    fi\n"
           "    command+=\" $words[3]\"\n"
           "    shift words\n"
           "    (( CURRENT-- ))\n"
           "    ;;\n";
  }
  out +=
      "esac\n"
      "# _arguments reads words[1] as the command's own name.\n"
      "shift words\n"
      "(( CURRENT-- ))\n"
      "case $command in\n";
  for (const Command* c : shape.runnable) {
    out += "  " + sh_quote(full_name(*c)) + ")\n    _arguments -S";
    for (const auto& f : c->flags) out += " \\\n      " + zsh_argument(f);
    out += " \\\n      " + sh_quote("(- *)--help[" + zsh_bracketed(HELP_SUMMARY) + "]");
    out += " \\\n      " + sh_quote("(- *)-h[" + zsh_bracketed(HELP_SUMMARY) + "]");
    // Operands: the tool offers what it knows (the products of call), and
    // without a description of them _arguments offers no flag after the
    // first operand.
    out += " \\\n      '*:operand:_velmo_alicloud_names'";
    out += "\n    ;;\n";
  }
  out += "esac\n";
  return out;
}

std::string fish(std::span<const Command> table) {
  const Shape shape = shape_of(table);
  std::string out =
      "# fish completion for velmo-alicloud\n"
      "# Made from the tool's command table at build time: add a command or a flag\n"
      "# there, not here.\n"
      "\n"
      "# What the words before the cursor name: nothing yet, a command (\"chat\"), a\n"
      "# group (\"fc\") until its sub-command is typed, then both (\"fc create\"); and\n"
      "# \"help\" followed by the words after it.\n"
      "function __velmo_alicloud_command\n"
      "    set -l words (commandline -opc)\n"
      "    set -q words[2]; or return 0\n"
      "    switch $words[2]\n"
      "        case help\n"
      "            string join ' ' $words[2..-1]\n";
  std::string groups;
  for (const Command* g : shape.groups) groups += " " + fish_quote(g->name);
  out += "        case" + groups +
         "\n"
         "            if set -q words[3]\n"
         "                echo \"$words[2] $words[3]\"\n"
         "            else\n"
         "                echo $words[2]\n"
         "            end\n"
         "        case '*'\n"
         "            echo $words[2]\n"
         "    end\n"
         "end\n"
         "\n"
         "function __velmo_alicloud_at\n"
         "    set -l command (__velmo_alicloud_command)\n"
         "    test \"$command\" = \"$argv[1]\"\n"
         "end\n"
         "\n"
         "# The names the configuration files hold and the products of call, from\n"
         "# the tool itself, asked with the word under the cursor as the shell reads\n"
         "# it (\"p\\*\" is p*). fish escapes each name it puts on the line, and\n"
         "# expands no output of a command.\n"
         "function __velmo_alicloud_names\n"
         "    set -l words (commandline -opc)\n"
         "    set -e words[1]\n"
         "    set -l cur (commandline -ct | string unescape 2>/dev/null)\n"
         "    or set cur ''\n"
         "    command velmo-alicloud __complete $words \"$cur\" 2>/dev/null\n"
         "end\n"
         "\n"
         "# Operands are names, domains and prompts: no file names unless a flag asks.\n"
         "complete -c velmo-alicloud -f\n";
  for (const Command* c : shape.top)
    out += fish_at("") + " -a " + fish_quote(c->name) + " -d " + fish_quote(c->summary) + "\n";
  for (const auto& w : reference::top_level_words())
    out += fish_at("") + " " + fish_word(w.word) + " -d " + fish_quote(w.meaning) + "\n";
  for (const Command* c : shape.top)
    out += fish_at("help") + " -a " + fish_quote(c->name) + " -d " + fish_quote(c->summary) + "\n";
  for (const Command* g : shape.groups) {
    for (const Command* sub : subs_in(table, *g)) {
      const std::string d = " -a " + fish_quote(sub->name) + " -d " + fish_quote(sub->summary) + "\n";
      out += fish_at(g->name) + d;
      out += fish_at("help " + std::string(g->name)) + d;
    }
    out += fish_at(g->name) + " -l help -s h -d " + fish_quote(HELP_SUMMARY) + "\n";
  }
  for (const Command* c : shape.runnable) {
    const std::string at = fish_at(full_name(*c));
    for (const auto& f : c->flags) {
      out += at + " " + fish_word(f.name);
      // -r: the flag takes a value; -F: offer file names for it; -x: offer
      // nothing, or only what the tool names.
      if (f.takes == Takes::Value) {
        out += f.kind == ValueKind::File   ? " -r -F"
               : is_named_in_files(f.kind) ? " -x -a " + fish_quote("(__velmo_alicloud_names)")
                                           : " -x";
      }
      out += " -d " + fish_quote(f.summary) + "\n";
    }
    out += at + " -a " + fish_quote("(__velmo_alicloud_names)") + "\n";
    out += at + " -l help -s h -d " + fish_quote(HELP_SUMMARY) + "\n";
  }
  return out;
}

}  // namespace cli::completions

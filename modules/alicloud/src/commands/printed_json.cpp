#include "commands/printed_json.hpp"

#include "core/query/query.hpp"

namespace commands {

namespace flags = cli::flags;

bool json_form(const cli::Parsed& args, const cli::Flag& json_flag) {
  return args.on(json_flag) || args.value(flags::CLI_QUERY) || args.value(flags::OUTPUT);
}

namespace {

std::string cell(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::compact(value);
}

std::string printed(const cli::Parsed& args, const json::Value& value, Layout layout) {
  if (args.choice(flags::OUTPUT) == "text") return as_text(value);
  return (layout == Layout::Pretty ? json::pretty(value) : json::compact(value)) + "\n";
}

}  // namespace

std::string as_text(const json::Value& value) {
  if (!value.is_array()) return cell(value) + "\n";
  std::string out;
  for (const auto& item : value) {
    if (item.is_array()) {
      for (std::size_t i = 0; i < item.size(); ++i) {
        if (i != 0) out += '\t';
        out += cell(item[i]);
      }
    } else {
      out += cell(item);
    }
    out += '\n';
  }
  return out;
}

Result<std::string> json_output(const cli::Parsed& args, const json::Value& document, Layout layout) {
  const auto expression = args.value(flags::CLI_QUERY);
  if (!expression) return printed(args, document, layout);
  // Checked when the words were parsed; a failure here cannot happen, but
  // is reported the same way if it does.
  auto compiled = query::compile(*expression);
  if (!compiled) return usage_fail(std::string(flags::CLI_QUERY.name) + ": " + compiled.error().message);
  auto selected = query::evaluate(*compiled, document);
  if (!selected) {
    return error_fail(std::string(flags::CLI_QUERY.name) + ": " + selected.error().kind + ": " +
                      selected.error().message);
  }
  return printed(args, *selected, layout);
}

}  // namespace commands

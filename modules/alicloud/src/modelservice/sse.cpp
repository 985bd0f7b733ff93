#include "modelservice/sse.hpp"

namespace modelservice::sse {

namespace {

void end_line(Parser& p, std::vector<std::string>& events) {
  std::string_view line = p.line;
  if (line.empty()) {
    // A blank line dispatches the event; one without data is no event.
    if (p.has_data) events.push_back(std::move(p.data));
    p.data.clear();
    p.has_data = false;
  } else if (line.starts_with("data")) {
    std::string_view rest = line.substr(4);
    // "database: x" is another field; only "data" alone or "data:" counts.
    if (rest.empty() || rest.front() == ':') {
      if (!rest.empty()) rest.remove_prefix(1);
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      if (p.has_data) p.data += '\n';
      p.data.append(rest);
      p.has_data = true;
    }
  }
  p.line.clear();
}

}  // namespace

std::vector<std::string> feed(Parser& parser, std::string_view bytes) {
  std::vector<std::string> events;
  for (char c : bytes) {
    if (parser.after_cr) {
      parser.after_cr = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      end_line(parser, events);
      parser.after_cr = true;
    } else if (c == '\n') {
      end_line(parser, events);
    } else {
      parser.line += c;
    }
  }
  return events;
}

}  // namespace modelservice::sse

#pragma once
// Server-sent events, read as they arrive: "data:" lines gathered into one
// event per blank line. Comments (":") and other fields are skipped. Pure:
// bytes in, events out, so any split of the stream gives the same events.
#include <string>
#include <string_view>
#include <vector>

namespace modelservice::sse {

struct Parser {
  std::string line;  // the line read so far
  std::string data;  // the event's data lines so far, joined by "\n"
  bool has_data = false;
  bool after_cr = false;  // a "\r" ended the last line; a "\n" next is part of it
};

// The events that `bytes` completes, each its data text, in order. A line
// ends with "\r\n", "\n" or "\r"; one space after "data:" is dropped.
std::vector<std::string> feed(Parser& parser, std::string_view bytes);

}  // namespace modelservice::sse

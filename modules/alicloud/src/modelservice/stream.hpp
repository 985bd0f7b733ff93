#pragma once
// A chat answer streamed as server-sent events and shown as it arrives: each
// event's content is written at once, the thinking too when asked for, so
// the first words appear while the model still writes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/fail.hpp"
#include "modelservice/chat.hpp"
#include "modelservice/sse.hpp"

namespace modelservice {

// What a streamed answer may hold in all, every byte counted.
inline constexpr std::size_t STREAM_CAP = 32 * 1024 * 1024;

// Where the shown parts go; the command passes standard output and error.
struct StreamSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

enum class Reasoning { Hidden, Shown };

// How shown thinking is written: as received, or made inert for a terminal
// (text::terminal_safe, line feeds kept).
enum class ThinkingText { AsReceived, TerminalSafe };

struct StreamView {
  ReplyForm form = ReplyForm::Content;  // Raw: each event's JSON as one line
  Reasoning reasoning = Reasoning::Hidden;
  ThinkingText thinking = ThinkingText::AsReceived;
};

// The answer read so far.
struct StreamState {
  sse::Parser parser;
  std::size_t bytes = 0;                     // every byte received
  std::size_t characters = 0;                // of content
  bool done = false;                         // "[DONE]" arrived
  bool thinking_open = false;                // thinking shown, its closing line feed not yet
  std::optional<json::Value> usage;          // the last event's that had one
  std::optional<std::string> finish_reason;  // the last one sent
  std::optional<std::string> error;          // an error event's reason
};

// Takes bytes as they arrive and shows what they complete. An error text
// (an error event, an event that is not JSON, the size cap) stops the
// transfer; it is also kept in state.error.
Expected<void, std::string> take(StreamState& state, std::string_view bytes, const StreamView& view,
                                 const StreamSinks& sinks);

// Ends what was shown (the thinking's line feed, the answer's line feed) and
// gives the outcome: nothing, or "the answer was cut off after N characters:
// <reason>", where the reason is the error event's, the transfer's failure,
// or that the stream ended before [DONE].
Expected<void, std::string> finish(StreamState& state, const std::optional<std::string>& transfer_error,
                                   const StreamView& view, const StreamSinks& sinks);

// The answer of a streamed request: the usage and finish reason it reported.
struct StreamedReply {
  std::optional<json::Value> usage;
  std::optional<std::string> finish_reason;
};

// POST {base_url}/chat/completions asking for a streamed answer, shown
// through `sinks` while it arrives. An HTTP status of 300 or more fails as a
// whole answer does (with the same facts), before anything is shown. The
// answer is complete at "[DONE]": nothing after it is read, so a server that
// keeps the connection open is not waited for.
Result<StreamedReply> ask_streamed(const RequestTarget& target, const Question& question, const StreamView& view,
                                   const StreamSinks& sinks);

}  // namespace modelservice

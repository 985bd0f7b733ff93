#include "modelservice/stream.hpp"

#include <chrono>

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "https/outcome_error.hpp"
#include "modelservice/answers.hpp"

namespace modelservice {

using namespace std::chrono_literals;

namespace {

std::string text_member(const json::Value& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return "";
  return it->is_string() ? it->get<std::string>() : json::compact(*it);
}

// An event that reports a failure instead of a piece of the answer: an
// "error" object, or "code"/"message" members in place of "choices".
std::optional<std::string> error_of(const json::Value& event) {
  if (!event.is_object()) return std::nullopt;
  const json::Value* holder = nullptr;
  if (auto it = event.find("error"); it != event.end() && it->is_object()) {
    holder = &*it;
  } else if (!event.contains("choices") && (event.contains("code") || event.contains("message"))) {
    holder = &event;
  }
  if (!holder) return std::nullopt;
  std::string code = text_member(*holder, "code");
  std::string message = text_member(*holder, "message");
  std::string reason = code.empty() ? message : message.empty() ? code : code + ": " + message;
  if (reason.empty()) reason = json::compact(*holder);
  // The service's text: one line, bounded, unable to drive the terminal.
  reason = text::terminal_safe(text::first_line(util::utf8::lossy(reason)));
  return "the service reported an error: " + reason;
}

const std::string* string_at(const json::Value& event, const char* pointer) {
  const json::Value* v = json::pointer(event, pointer);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

void close_thinking(StreamState& state, const StreamSinks& sinks) {
  if (!state.thinking_open) return;
  sinks.err("\n");
  state.thinking_open = false;
}

Expected<void, std::string> take_event(StreamState& state, const std::string& data, const StreamView& view,
                                       const StreamSinks& sinks) {
  if (state.done) return {};
  if (data == "[DONE]") {
    state.done = true;
    return {};
  }
  auto event = json::parse(data);
  if (!event) return unexpected("an event was not JSON: " + event.error());
  if (view.form == ReplyForm::Raw) {
    // A raw line break in JSON text can only stand between tokens.
    std::string line = data;
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    sinks.out(line + "\n");
  }
  if (auto failure = error_of(*event)) return unexpected(std::move(*failure));
  if (auto it = event->find("usage"); event->is_object() && it != event->end() && it->is_object()) state.usage = *it;
  if (const std::string* reason = string_at(*event, "/choices/0/finish_reason")) state.finish_reason = *reason;
  if (const std::string* thinking = string_at(*event, "/choices/0/delta/reasoning_content")) {
    if (view.form == ReplyForm::Content && view.reasoning == Reasoning::Shown && !thinking->empty()) {
      // The model's words, like any server text, may hold escape sequences.
      sinks.err(view.thinking == ThinkingText::TerminalSafe ? text::terminal_safe(*thinking, text::LineFeeds::Kept)
                                                            : *thinking);
      state.thinking_open = true;
    }
  }
  if (const std::string* content = string_at(*event, "/choices/0/delta/content")) {
    if (!content->empty()) {
      // The thinking ends where the answer begins.
      close_thinking(state, sinks);
      if (view.form == ReplyForm::Content) sinks.out(*content);
      state.characters += util::utf8::length(*content);
    }
  }
  return {};
}

}  // namespace

Expected<void, std::string> take(StreamState& state, std::string_view bytes, const StreamView& view,
                                 const StreamSinks& sinks) {
  if (state.error) return unexpected(*state.error);
  state.bytes += bytes.size();
  if (state.bytes > STREAM_CAP) {
    state.error = "the answer is larger than 32 MiB";
    return unexpected(*state.error);
  }
  for (const auto& data : sse::feed(state.parser, bytes)) {
    auto taken = take_event(state, data, view, sinks);
    if (!taken) {
      state.error = std::move(taken).error();
      return unexpected(*state.error);
    }
  }
  return {};
}

Expected<void, std::string> finish(StreamState& state, const std::optional<std::string>& transfer_error,
                                   const StreamView& view, const StreamSinks& sinks) {
  close_thinking(state, sinks);
  // Raw lines end themselves; the content gets the line feed a whole
  // answer gets, so both print the same bytes.
  if (view.form == ReplyForm::Content) sinks.out("\n");
  std::optional<std::string> reason = state.error;
  if (!reason && transfer_error) reason = "transport: " + *transfer_error;
  if (!reason && !state.done) reason = "the stream ended before [DONE]";
  if (!reason) return {};
  return unexpected("the answer was cut off after " + std::to_string(state.characters) + " characters: " + *reason);
}

Result<StreamedReply> ask_streamed(const RequestTarget& target, const Question& question, const StreamView& view,
                                   const StreamSinks& sinks) {
  StreamState state;
  https::Request request;
  request.method = "POST";
  request.url = target.base_url + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + target.key.key},
                     {"Content-Type", "application/json"},
                     {"Accept", "text/event-stream"}};
  const std::string body = chat_body(question, Delivery::Streamed);
  request.body = body;
  request.connect_timeout = 10s;
  // No deadline: the stall rule alone ends a stream that stopped moving.
  bool began = false;
  request.sink = [&](std::string_view bytes) -> Expected<void, std::string> {
    began = true;
    auto taken = take(state, bytes, view, sinks);
    if (!taken) return taken;
    // Ends the transfer: the answer is whole, whatever the server does next.
    if (state.done) return unexpected(std::string("the answer is complete"));
    return {};
  };
  sys::keep_secret(target.key.key);
  auto outcome = https::send(request);
  if (outcome && https::is_error_answer(outcome->status)) {
    return error_fail(Fail::answer(https::status_error(outcome->status, target.host, error_line(*outcome)),
                                   answer_failure(*outcome, target.host)));
  }
  // Nothing arrived and nothing was shown: a failure like a whole answer's.
  if (!outcome && !began) return error_fail(https::transport_error(outcome.error()));
  // After [DONE] the transfer's end, ours or the server's, changes nothing.
  std::optional<std::string> transfer_error;
  if (!outcome && !state.error && !state.done) transfer_error = outcome.error();
  if (outcome && outcome->body_error && !state.done) transfer_error = outcome->body_error;
  if (auto finished = finish(state, transfer_error, view, sinks); !finished) {
    return error_fail(std::move(finished).error());
  }
  return StreamedReply{std::move(state.usage), std::move(state.finish_reason)};
}

}  // namespace modelservice

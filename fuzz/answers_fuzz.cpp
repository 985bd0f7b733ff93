// The handling of remote answers: the model list of `models` and `status`,
// the content of a `chat` answer, the answer that `call` prints and the
// `fc list` and `fc url` readings. The first input byte chooses the outcome
// (transport failure, status, unreadable body); the rest is the body.
#include <array>
#include <string>

#include "core/json/json.hpp"
#include "core/util/utf8.hpp"
#include "fc/answers.hpp"
#include "fuzz.hpp"
#include "modelservice/answers.hpp"
#include "modelservice/chat.hpp"
#include "modelservice/probe.hpp"
#include "openapi/transport.hpp"

namespace {

using Outcome = Expected<https::Response, std::string>;

constexpr std::array<long, 8> STATUSES = {200, 200, 201, 204, 302, 400, 401, 503};

Outcome outcome_from(std::uint8_t choice, std::string_view body) {
  if (choice == 0xff) return unexpected(std::string("connection refused"));
  https::Response response;
  response.status = STATUSES[choice % STATUSES.size()];
  response.body = std::string(body);
  if (choice & 0x80) response.body_error = "connection lost";
  return response;
}

bool one_line(const std::string& message) {
  return util::utf8::is_valid(message) && message.find('\n') == std::string::npos;
}

void check_models(const Outcome& outcome) {
  auto ids = modelservice::read_model_list(outcome, "intl");
  if (!ids) {
    const std::string& message = ids.error().message;
    FUZZ_REQUIRE(one_line(message));
    FUZZ_REQUIRE(message.rfind("transport: ", 0) == 0 || message.rfind("HTTP ", 0) == 0 ||
                 message.rfind("answer was not JSON: ", 0) == 0);
    if (outcome && outcome->status >= 400) {
      const std::string line = modelservice::error_line(*outcome);
      FUZZ_REQUIRE(util::utf8::length(line) <= 200);
      FUZZ_REQUIRE(message == "HTTP " + std::to_string(outcome->status) + ": " + line);
      FUZZ_REQUIRE(ids.error().is_status(outcome->status));
    }
    return;
  }
  FUZZ_REQUIRE(outcome && outcome->status < 400 && !outcome->body_error);
  auto answer = modelservice::answer_json(*outcome);
  FUZZ_REQUIRE(answer.has_value());
  FUZZ_REQUIRE(modelservice::model_ids(*answer) == *ids);
  for (const auto& id : *ids) FUZZ_REQUIRE(util::utf8::is_valid(id));
}

// What `chat` prints: the whole answer in one line with --raw, else the
// text at /choices/0/message/content; a failure is one line of its own kind.
void check_chat(const Outcome& outcome) {
  for (auto form : {modelservice::ReplyForm::Content, modelservice::ReplyForm::Raw}) {
    auto reply = modelservice::chat_reply(outcome, "intl", form);
    if (!reply) {
      const std::string& message = reply.error().message;
      FUZZ_REQUIRE(one_line(message));
      FUZZ_REQUIRE(message.rfind("transport: ", 0) == 0 || message.rfind("HTTP ", 0) == 0 ||
                   message.rfind("answer was not JSON: ", 0) == 0 || message == "no content in answer");
      if (outcome && outcome->status >= 400) {
        // The hint is the command's: the refusal is its line and its facts.
        FUZZ_REQUIRE(message ==
                     "HTTP " + std::to_string(outcome->status) + " from intl: " + modelservice::error_line(*outcome));
        FUZZ_REQUIRE(reply.error().is_status(outcome->status));
      }
      continue;
    }
    FUZZ_REQUIRE(outcome && outcome->status < 400 && !outcome->body_error);
    FUZZ_REQUIRE(util::utf8::is_valid(reply->text));
    if (form == modelservice::ReplyForm::Raw) {
      FUZZ_REQUIRE(reply->text.find('\n') == std::string::npos);
      auto answer = modelservice::answer_json(*outcome);
      FUZZ_REQUIRE(answer.has_value() && json::compact(*answer) == reply->text);
    }
  }
}

void check_call(const Outcome& outcome) {
  auto answer = openapi::read_answer(outcome);
  if (!answer) {
    FUZZ_REQUIRE(util::utf8::is_valid(answer.error().message));
    return;
  }
  const std::string printed = json::pretty(*answer);
  FUZZ_REQUIRE(util::utf8::is_valid(printed));
  auto again = json::parse(printed);
  FUZZ_REQUIRE(again.has_value() && *again == *answer);

  FUZZ_REQUIRE(modelservice::model_ids(*answer).size() <= printed.size());
  const std::string listing = fc::function_listing(*answer, "ap-southeast-1");
  FUZZ_REQUIRE(util::utf8::is_valid(listing));
  FUZZ_REQUIRE(!listing.empty() && listing.back() == '\n');
  // Names may hold line feeds of their own, so count the fixed column text.
  std::size_t rows = 0;
  for (std::size_t at = listing.find(" MB  created "); at != std::string::npos;
       at = listing.find(" MB  created ", at + 1)) {
    ++rows;
  }
  const json::Value* functions = json::pointer(*answer, "/functions");
  if (functions && functions->is_array() && !functions->empty()) {
    FUZZ_REQUIRE(rows >= functions->size());
  } else {
    FUZZ_REQUIRE(listing == "(no functions in ap-southeast-1)\n");
  }
  auto url = fc::url_in_trigger(*answer);
  if (url) FUZZ_REQUIRE(util::utf8::is_valid(*url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Outcome outcome = outcome_from(data[0], fuzz::text(data + 1, size - 1));
  check_models(outcome);
  check_chat(outcome);
  check_call(outcome);
  return 0;
}

#include "logs/get_logs.hpp"

#include <algorithm>
#include <charconv>

#include "lazy/library.hpp"

#include "core/sys/clock.hpp"
#include "core/text/text.hpp"
#include "logs/signing.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/transport.hpp"

namespace logs {

std::optional<std::string> check_store(const Store& store) {
  if (!openapi::is_region(store.project)) {
    return "the function's log project " + text::quoted(store.project) + " is not a project name";
  }
  bool ok = !store.logstore.empty() && store.logstore.size() <= 63;
  for (char c : store.logstore) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  }
  if (!ok) return "the function's log store " + text::quoted(store.logstore) + " is not a log store name";
  return std::nullopt;
}

Expected<std::string, std::string> host_of(std::string_view project, std::string_view region) {
  if (!openapi::is_region(region)) return unexpected("region " + text::quoted(region) + " is not a region name");
  TRY_ASSIGN(const std::string domain, openapi::api_domain());
  return std::string(project) + "." + std::string(region) + ".log." + domain;
}

std::vector<std::pair<std::string, std::string>> page_parameters(const PageAsk& ask) {
  return {{"type", "log"},      {"from", std::to_string(ask.window.from)}, {"to", std::to_string(ask.window.to)},
          {"query", ask.query}, {"line", std::to_string(ask.line)},        {"offset", std::to_string(ask.offset)},
          {"reverse", "true"}};
}

Result<Page> read_page(const Expected<https::Response, std::string>& outcome) {
  auto answer = openapi::read_answer(outcome);
  if (!answer) return unexpected(std::move(answer).error());
  if (!answer->is_array()) return error_fail("the log service's answer was not a list of records");
  Page page;
  for (auto& record : *answer) {
    if (!record.is_object()) return error_fail("the log service's answer was not a list of records");
    page.records.push_back(std::move(record));
  }
  page.complete = !outcome->log_progress || *outcome->log_progress == "Complete";
  return page;
}

Result<Found> newest_records(const Exchange& exchange, const Pause& pause, const std::string& query,
                             const Window& window, std::size_t limit) {
  Found found;
  std::vector<json::Value> newest_first;
  while (newest_first.size() < limit) {
    PageAsk ask{query, window, std::min(PAGE_LINES, limit - newest_first.size()), newest_first.size()};
    std::optional<Page> page;
    for (unsigned asked = 0; asked < MAX_ASKS && (!page || !page->complete); ++asked) {
      if (asked != 0) pause(ASK_AGAIN_AFTER);
      TRY_ASSIGN(page, read_page(exchange(ask)));
    }
    found.complete = found.complete && page->complete;
    const std::size_t got = page->records.size();
    for (auto& record : page->records) newest_first.push_back(std::move(record));
    if (got < ask.line) break;
  }
  found.records.assign(std::make_move_iterator(newest_first.rbegin()), std::make_move_iterator(newest_first.rend()));
  return found;
}

Exchange service_exchange(const openapi::Credentials& credentials, std::string host, std::string logstore) {
  return [&credentials, host = std::move(host),
          path = "/logstores/" + logstore](const PageAsk& ask) -> Expected<https::Response, std::string> {
    // Signing needs libcrypto: without it the request fails, not the process.
    if (auto ready = lazy::crypto_ready(); !ready) return unexpected(std::move(ready).error());
    const openapi::SignedRequest request =
        sign_get(credentials, host, path, page_parameters(ask), http_date(sys::wall_seconds()));
    return openapi::exchange(request, nullptr, openapi::Progress::Hidden);
  };
}

std::uint64_t record_time(const json::Value& record) {
  auto it = record.find("__time__");
  if (it == record.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (!it->is_string()) return 0;
  const std::string& text = it->get_ref<const std::string&>();
  std::uint64_t out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() ? out : 0;
}

}  // namespace logs

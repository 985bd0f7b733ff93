#include "https/client.hpp"

#include <curl/curl.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>

#include "core/logging/log.hpp"
#include "core/sys/env.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "https/debug_log.hpp"
#include "https/local_http.hpp"
#include "https/progress.hpp"
#include "https/root_store.hpp"
#include "lazy/curl.hpp"

namespace https {

extern const std::string_view EMBEDDED_ROOTS_PEM;

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Callers quote at most the first few hundred characters of an error
// answer; keeping more would only let a hostile or broken server make the
// tool hold megabytes of it.
constexpr std::size_t ERROR_BODY_KEPT = 64 * 1024;

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  bool head_done = false;
  bool error_answer = false;
  bool show_progress = false;
  bool progress_visible = false;
  int last_percent = -1;
  std::uint64_t upload_total = 0;
  const BodySource* source = nullptr;
  std::uint64_t source_given = 0;
  std::optional<std::string> source_error;
  // The body of a successful answer stops here.
  std::size_t answer_cap = CONTROL_PLANE_ANSWER_CAP;
  std::size_t answer_received = 0;
  bool too_large = false;
  bool out_of_memory = false;
  // The overall limit of a streamed upload, counted from its last byte.
  std::optional<std::chrono::milliseconds> after_upload;
  std::optional<std::chrono::steady_clock::time_point> upload_ended;
  bool answer_late = false;
  const BodySink* sink = nullptr;
  std::optional<std::string> sink_error;
  std::optional<std::string> retry_after;
  std::optional<std::string> request_id;
  const std::vector<std::string>* wanted = nullptr;
  Headers kept;
  std::optional<std::string> log_progress;
};

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return util::utf8::lossy(text);
}

// Returning fewer bytes than given ends the transfer. No exception may
// leave a callback: libcurl is C and would be left in a broken state.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  try {
    if (t->error_answer && t->body.size() + n > ERROR_BODY_KEPT) {
      // The rest is read and dropped, so the answer still ends normally.
      t->body.append(data, ERROR_BODY_KEPT - std::min(ERROR_BODY_KEPT, t->body.size()));
      return n;
    }
    // A chunked answer declares no length: the cap is enforced as it comes,
    // on every byte received, also those handed to a sink.
    if (!t->error_answer && n > t->answer_cap - std::min(t->answer_cap, t->answer_received)) {
      t->too_large = true;
      return 0;
    }
    if (!t->error_answer) t->answer_received += n;
    if (t->sink && !t->error_answer) {
      auto taken = (*t->sink)(std::string_view(data, n));
      if (taken) return n;
      t->sink_error = std::move(taken).error();
      return 0;  // ends the transfer
    }
    t->body.append(data, n);
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return 0;
  }
  return n;
}

// The value of `line` when it is the header `name` (lower case, with its
// colon), matched without regard to case.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != name[i]) return std::nullopt;
  }
  return line.substr(name.size());
}

// A header the caller asked for, kept once with its value trimmed.
void keep_wanted(Transfer& t, std::string_view line) {
  for (const auto& name : *t.wanted) {
    auto value = header_value(line, name + ":");
    if (!value) continue;
    const bool seen = std::any_of(t.kept.begin(), t.kept.end(), [&](const auto& h) { return h.first == name; });
    if (!seen) t.kept.emplace_back(name, std::string(util::utf8::trim(one_line(std::string(*value)))));
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // each head speaks for itself
    t->retry_after.reset();
    t->request_id.reset();
    t->kept.clear();
    t->log_progress.reset();
  }
  if (!t->head_done) {
    try {
      if (auto value = header_value(line, "x-acs-retry-after:")) t->retry_after = one_line(std::string(*value));
      if (auto value = header_value(line, "x-acs-request-id:"))
        t->request_id = std::string(util::utf8::trim(one_line(std::string(*value))));
      if (t->wanted) keep_wanted(*t, line);
      if (auto value = header_value(line, "x-log-progress:"))
        t->log_progress = std::string(util::utf8::trim(one_line(std::string(*value))));
    } catch (const std::bad_alloc&) {
      t->out_of_memory = true;
      return 0;
    }
  }
  // The blank line closes a head; interim 1xx heads are not the answer's.
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      t->head_done = true;
      t->error_answer = is_error_answer(code);
      // A declared length past the cap ends the transfer before its body.
      curl_off_t length = -1;
      if (!t->error_answer && curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0 && static_cast<std::uint64_t>(length) > t->answer_cap) {
        t->too_large = true;
        return 0;
      }
    }
  }
  return size * count;
}

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  DebugKind kind;
  switch (type) {
    case CURLINFO_TEXT: kind = DebugKind::Text; break;
    case CURLINFO_HEADER_IN: kind = DebugKind::HeaderIn; break;
    case CURLINFO_HEADER_OUT: kind = DebugKind::HeaderOut; break;
    case CURLINFO_DATA_IN: kind = DebugKind::DataIn; break;
    case CURLINFO_DATA_OUT: kind = DebugKind::DataOut; break;
    default: return 0;  // TLS records: never logged
  }
  for (auto& record : debug_records(kind, std::string_view(data, size))) {
    logging::log(record.level, "curl", record.message);
  }
  return 0;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::uint64_t left = t->source->size - t->source_given;
  if (left == 0) return 0;
  const std::size_t max = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
  auto got = t->source->read(buffer, max);
  if (!got) {
    t->source_error = std::move(got).error();
    return CURL_READFUNC_ABORT;
  }
  // Fewer bytes than announced would leave the server waiting for the rest;
  // more cannot be taken back.
  if (*got > max) {
    t->source_error = "the request body gave more than its " + std::to_string(t->source->size) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0) {
    t->source_error = "the request body ended after " + std::to_string(t->source_given) + " of " +
                      std::to_string(t->source->size) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  t->source_given += *got;
  return *got;
}

void clear_progress(Transfer& t) {
  if (!t.progress_visible) return;
  sys::err(progress_clear(t.upload_total));
  t.progress_visible = false;
}

// Ends a transfer whose answer takes longer than the overall limit after
// the upload's last byte: a server that trickles its answer is otherwise
// held only by the stall rule, which one byte now and then satisfies.
int answer_deadline(Transfer& t, std::uint64_t sent) {
  if (!t.after_upload || !t.source || sent < t.source->size) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!t.upload_ended) t.upload_ended = now;
  if (now - *t.upload_ended <= *t.after_upload) return 0;
  t.answer_late = true;
  return 1;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) noexcept {
  auto* t = static_cast<Transfer*>(user);
  auto sent = static_cast<std::uint64_t>(ulnow < 0 ? 0 : ulnow);
  if (answer_deadline(*t, sent) != 0) return 1;
  if (!t->show_progress) return 0;
  if (sent >= t->upload_total) {
    clear_progress(*t);
    t->show_progress = false;
    return 0;
  }
  int percent = progress_percent(sent, t->upload_total);
  if (percent != t->last_percent) {
    t->last_percent = percent;
    t->progress_visible = true;
    sys::err(progress_line(sent, t->upload_total));
  }
  return 0;
}

bool is_header_safe(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The operator's own CA file, when one is named: PEM roots trusted beside the
// built-in ones.
Expected<std::string, std::string> extra_roots() {
  auto file = sys::env_raw("VELMO_ALICLOUD_CA_FILE");
  if (!file || file->empty()) return std::string();
  auto text = util::fs::read_file(*file, util::fs::PEM_CAP);
  if (!text) return unexpected("cannot read the CA file " + util::utf8::lossy(*file) + ": " + text.error());
  return std::move(*text);
}

// Sets one option; a refusal fails the request, naming the option, rather
// than sending something other than what was meant.
#define VELMO_SETOPT(handle, option, value)                                                       \
  do {                                                                                            \
    if (CURLcode setopt_rc = curl_easy_setopt(handle, option, value); setopt_rc != CURLE_OK) {    \
      return unexpected(std::string("cannot set " #option ": ") + curl_easy_strerror(setopt_rc)); \
    }                                                                                             \
  } while (0)

}  // namespace

Limits limits_for(const Request& request) {
  Limits limits;
  limits.connect = request.connect_timeout.value_or(DEFAULT_CONNECT_LIMIT);
  // A caller's own deadline is the whole rule: a chat answer is computed
  // before its first byte is sent, and a stall window shorter than the
  // deadline would end slow answers that are on their way.
  if (request.deadline) {
    limits.overall = request.deadline;
    return limits;
  }
  // A streamed upload may take as long as the link needs, and its answer
  // then the overall limit; a streamed answer only the stall rule; anything
  // else is small enough that two minutes means the far end is stuck.
  if (request.body_source) {
    limits.after_upload = DEFAULT_OVERALL_LIMIT;
  } else if (!request.sink) {
    limits.overall = DEFAULT_OVERALL_LIMIT;
  }
  limits.stall = DEFAULT_STALL_LIMIT;
  return limits;
}

std::string answer_too_large(std::size_t cap) { return "the answer is larger than " + util::fs::size_text(cap); }

namespace {

// A number of seconds from 1 to 3600 in the variable `name`; nothing when
// it is unset or empty.
Expected<std::optional<std::chrono::seconds>, std::string> seconds_variable(const char* name) {
  auto text = sys::env_raw(name);
  if (!text || text->empty()) return std::optional<std::chrono::seconds>();
  unsigned long seconds = 0;
  bool digits = !text->empty() && text->size() <= 4;
  for (char ch : *text) {
    if (ch < '0' || ch > '9') digits = false;
  }
  if (digits) seconds = std::stoul(*text);
  if (!digits || seconds < 1 || seconds > 3600) {
    return unexpected(std::string(name) + " must be a whole number of seconds from 1 to 3600");
  }
  return std::optional<std::chrono::seconds>(seconds);
}

// One request made ready for libcurl. libcurl holds pointers into it (the
// error buffer, the transfer state, the header list, the root blobs), so it
// stays where it was made until the transfer is over.
struct Prepared {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::string extra;
  curl_blob extra_blob{};
  curl_blob proxy_blob{};
  Transfer transfer;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// The process's connection cache: later requests of a command to a host it
// already reached go out on the same connection instead of paying for a new
// TCP and TLS handshake. It is in memory and ends with the process. Every
// option is still set per request, and libcurl reuses a connection only for
// a request whose TLS settings match the ones it was made with. Null when
// libcurl cannot make one: each request then has its own connection.
// DNS answers and TLS sessions are not shared: a command reaches each other
// host once, and a resumed TLS 1.3 session costs the same round trip as a
// new one.
CURLSH* shared_connections() {
  static CURLSH* const share = [] {
    CURLSH* made = curl_share_init();
    if (!made) return made;
    if (curl_share_setopt(made, CURLSHOPT_SHARE, static_cast<int>(CURL_LOCK_DATA_CONNECT)) != CURLSHE_OK) {
      return static_cast<CURLSH*>(nullptr);
    }
    return made;
  }();
  return share;
}

// A failed retry on a fresh connection (a reused one the server had closed)
// sends the body again from its start; a streamed body can only start again
// when none of it was taken yet.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin == SEEK_SET && offset == 0 && t->source_given == 0) return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_CANTSEEK;
}

// What can be refused from the request alone, before anything is read or
// made: the method, a body source without a reader, and plain http
// anywhere but this machine.
Expected<void, std::string> check_request(const Request& request) {
  const std::string& m = request.method;
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE" && m != "HEAD") {
    return unexpected("unsupported method " + m);
  }
  if (request.body_source && !request.body_source->read) {
    return unexpected(std::string("a request body source without a reader"));
  }
  const bool plain = request.url.starts_with("http://");
  if (plain && (request.plain_http != PlainHttp::LocalOnly || !is_local_http_url(request.url))) {
    return unexpected(std::string("plain http is allowed only to this machine or the instance metadata service"));
  }
  return {};
}

// The request's limits, with the operator's variables in place of the
// defaults.
Expected<Limits, std::string> limits_with_variables(const Request& request) {
  TRY_ASSIGN(const std::optional<std::chrono::seconds> stall, seconds_variable(STALL_VARIABLE));
  TRY_ASSIGN(const std::optional<std::chrono::seconds> overall, seconds_variable(TIMEOUT_VARIABLE));
  Limits limits = limits_for(request);
  if (stall && limits.stall) limits.stall = *stall;
  // A caller's own deadline stays: the variable replaces the default only.
  if (overall && !request.deadline) {
    if (limits.overall) limits.overall = *overall;
    if (limits.after_upload) limits.after_upload = *overall;
  }
  return limits;
}

// Header lines are built from the caller's texts; a line break would let a
// value (a key from the environment, say) smuggle in further headers.
Expected<void, std::string> add_headers(const Request& request, std::unique_ptr<curl_slist, ListDeleter>& headers) {
  bool has_content_type = false;
  auto add = [&](const std::string& line) -> bool {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !is_header_safe(name) || name.find(':') != std::string::npos) {
      return unexpected(std::string("invalid request header name"));
    }
    if (!is_header_safe(value))
      return unexpected("line break in the value of request header " + util::utf8::lossy(name));
    if (equals_ignoring_case(name, "content-type")) has_content_type = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return unexpected(std::string("out of memory"));
  }
  if (!has_content_type && !add("Content-Type:")) return unexpected(std::string("out of memory"));
  if (!add("Expect:")) return unexpected(std::string("out of memory"));
  return {};
}

// Where the request goes and how: the URL as given, HTTP/1.1, no redirects.
Expected<void, std::string> set_target(CURL* c, const Request& request, char* errbuf) {
  const bool plain = request.url.starts_with("http://");
  VELMO_SETOPT(c, CURLOPT_URL, request.url.c_str());
  VELMO_SETOPT(c, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  // A proxy would see the credentials these local services hand out.
  if (plain) VELMO_SETOPT(c, CURLOPT_PROXY, "");
  VELMO_SETOPT(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  VELMO_SETOPT(c, CURLOPT_FOLLOWLOCATION, 0L);
  VELMO_SETOPT(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  VELMO_SETOPT(c, CURLOPT_NOSIGNAL, 1L);
  VELMO_SETOPT(c, CURLOPT_ERRORBUFFER, errbuf);
  return {};
}

// Trust: the built-in roots, looked up on demand, plus the operator's CA
// file; the OS store is never consulted. An HTTPS proxy, if the
// environment names one, is checked against the built-in bundle.
Expected<void, std::string> set_trust(CURL* c, Prepared& prepared) {
  VELMO_SETOPT(c, CURLOPT_CAINFO, nullptr);
  VELMO_SETOPT(c, CURLOPT_CAPATH, nullptr);
  prepared.extra_blob = curl_blob{prepared.extra.data(), prepared.extra.size(), CURL_BLOB_NOCOPY};
  if (!prepared.extra.empty()) VELMO_SETOPT(c, CURLOPT_CAINFO_BLOB, &prepared.extra_blob);
  VELMO_SETOPT(c, CURLOPT_SSL_CTX_FUNCTION, attach_lazy_roots);
  prepared.proxy_blob =
      curl_blob{const_cast<char*>(EMBEDDED_ROOTS_PEM.data()), EMBEDDED_ROOTS_PEM.size(), CURL_BLOB_NOCOPY};
  VELMO_SETOPT(c, CURLOPT_PROXY_CAINFO, nullptr);
  VELMO_SETOPT(c, CURLOPT_PROXY_CAPATH, nullptr);
  VELMO_SETOPT(c, CURLOPT_PROXY_CAINFO_BLOB, &prepared.proxy_blob);
  VELMO_SETOPT(c, CURLOPT_SSL_VERIFYPEER, 1L);
  VELMO_SETOPT(c, CURLOPT_SSL_VERIFYHOST, 2L);
  VELMO_SETOPT(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  VELMO_SETOPT(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  return {};
}

Expected<void, std::string> set_limits(CURL* c, const Limits& limits) {
  VELMO_SETOPT(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  if (limits.overall) VELMO_SETOPT(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overall->count()));
  // Less than a byte a second over the whole window, either way, counts as
  // a stall; the window restarts whenever data moves.
  if (limits.stall) {
    VELMO_SETOPT(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    VELMO_SETOPT(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall->count()));
  }
  return {};
}

// The method and what it carries: the body in memory, or pulled from the
// request's source as libcurl sends it.
Expected<void, std::string> set_method_and_body(CURL* c, const Request& request, std::uint64_t body_size,
                                                Transfer& transfer) {
  const std::string& m = request.method;
  const BodySource* source = request.body_source ? &*request.body_source : nullptr;
  if (m == "POST") VELMO_SETOPT(c, CURLOPT_POST, 1L);
  if (m == "PUT" || m == "DELETE") VELMO_SETOPT(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  // An answer to HEAD has a length but no body to wait for.
  if (m == "HEAD") VELMO_SETOPT(c, CURLOPT_NOBODY, 1L);
  // POST and PUT always carry a length (0 when empty); GET and DELETE carry
  // a body only when there is one.
  if (m == "POST" || m == "PUT" || body_size != 0) {
    if (m == "GET") VELMO_SETOPT(c, CURLOPT_CUSTOMREQUEST, "GET");
    VELMO_SETOPT(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
    if (source && body_size != 0) {
      // A POST without fields pulls its body through the read callback; the
      // custom method above still names what is sent, and the known length
      // keeps the body out of chunked encoding.
      transfer.source = source;
      VELMO_SETOPT(c, CURLOPT_POST, 1L);
      VELMO_SETOPT(c, CURLOPT_READFUNCTION, on_read);
      VELMO_SETOPT(c, CURLOPT_READDATA, &transfer);
      VELMO_SETOPT(c, CURLOPT_SEEKFUNCTION, on_seek);
      VELMO_SETOPT(c, CURLOPT_SEEKDATA, &transfer);
    } else {
      VELMO_SETOPT(c, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    }
  }
  return {};
}

// Where the answer's head and body go: the transfer's own buffers, or the
// caller's sink.
Expected<void, std::string> set_answer(CURL* c, const Request& request, Transfer& transfer) {
  if (request.sink) transfer.sink = &request.sink;
  if (!request.answer_headers.empty()) transfer.wanted = &request.answer_headers;
  VELMO_SETOPT(c, CURLOPT_WRITEFUNCTION, on_body);
  VELMO_SETOPT(c, CURLOPT_WRITEDATA, &transfer);
  VELMO_SETOPT(c, CURLOPT_HEADERFUNCTION, on_header);
  VELMO_SETOPT(c, CURLOPT_HEADERDATA, &transfer);
  return {};
}

Expected<void, std::string> set_debug(CURL* c) {
  if (logging::enabled(logging::Level::Debug)) {
    VELMO_SETOPT(c, CURLOPT_DEBUGFUNCTION, on_debug);
    VELMO_SETOPT(c, CURLOPT_VERBOSE, 1L);
  }
  return {};
}

// The progress callback serves two ends: the upload's bar on a terminal, and
// the clock that starts once a streamed body is sent.
Expected<void, std::string> set_progress(CURL* c, const Request& request, std::uint64_t body_size, Transfer& transfer) {
  if (request.progress && body_size > PROGRESS_MIN_BODY && sys::stderr_is_terminal()) {
    transfer.show_progress = true;
    transfer.upload_total = body_size;
  }
  if (transfer.show_progress || (transfer.source && transfer.after_upload)) {
    VELMO_SETOPT(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    VELMO_SETOPT(c, CURLOPT_XFERINFODATA, &transfer);
    VELMO_SETOPT(c, CURLOPT_NOPROGRESS, 0L);
  }
  return {};
}

Expected<std::unique_ptr<Prepared>, std::string> prepare(const Request& request) {
  TRY(check_request(request));
  TRY_ASSIGN(std::string extra, extra_roots());
  TRY_ASSIGN(const Limits limits, limits_with_variables(request));

  // Nothing below may run without libcurl, and its absence is this
  // request's failure, not the end of the process.
  TRY(lazy::curl_ready());

  auto prepared = std::make_unique<Prepared>();
  prepared->extra = std::move(extra);
  TRY(add_headers(request, prepared->headers));

  prepared->easy.reset(curl_easy_init());
  if (!prepared->easy) return unexpected(std::string("cannot create an HTTPS client"));
  CURL* c = prepared->easy.get();

  Transfer& transfer = prepared->transfer;
  transfer.curl = c;
  transfer.answer_cap = request.answer_cap;
  transfer.after_upload = limits.after_upload;

  TRY(set_target(c, request, prepared->errbuf));
  TRY(set_trust(c, *prepared));
  // The path goes out exactly as given: it is what the signature covers, so
  // libcurl must not fold "/a/../b" or "/./" on its way out.
  VELMO_SETOPT(c, CURLOPT_PATH_AS_IS, 1L);
  TRY(set_limits(c, limits));

  const std::uint64_t body_size = request.body_source ? request.body_source->size : request.body.size();
  TRY(set_method_and_body(c, request, body_size, transfer));
  VELMO_SETOPT(c, CURLOPT_HTTPHEADER, prepared->headers.get());
  VELMO_SETOPT(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  TRY(set_answer(c, request, transfer));
  TRY(set_debug(c));
  TRY(set_progress(c, request, body_size, transfer));

  if (request.connection == Connection::Shared) {
    if (CURLSH* share = shared_connections()) VELMO_SETOPT(c, CURLOPT_SHARE, share);
  }
  return prepared;
}

// The outcome of a finished transfer.
Expected<Response, std::string> finish(Prepared& prepared, CURLcode rc) {
  Transfer& transfer = prepared.transfer;
  CURL* c = prepared.easy.get();
  const char* errbuf = prepared.errbuf;
  clear_progress(transfer);

  // Whatever the server said, it answered a body other than the one meant.
  if (transfer.source_error) return unexpected(one_line(std::move(*transfer.source_error)));
  // Nothing of an answer cut at its cap is returned: a part of it could
  // pass for the whole.
  if (transfer.too_large) return unexpected(answer_too_large(transfer.answer_cap));
  if (transfer.out_of_memory) return unexpected(std::string("out of memory while reading the answer"));
  if (transfer.answer_late) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*transfer.after_upload).count();
    return unexpected("no complete answer within " + std::to_string(seconds) + " s of the upload's end");
  }
  // The sink refused what arrived: its reason, not libcurl's write error.
  if (transfer.sink_error) return unexpected(one_line(std::move(*transfer.sink_error)));

  if (rc != CURLE_OK) {
    // libcurl quotes a malformed proxy string whole, password included.
    std::string description = redact_userinfo(one_line(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    if (!transfer.head_done) return unexpected(std::move(description));
    Response response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.body_error = std::move(description);
    response.retry_after = std::move(transfer.retry_after);
    response.request_id = std::move(transfer.request_id);
    response.answer_headers = std::move(transfer.kept);
    response.log_progress = std::move(transfer.log_progress);
    return response;
  }
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  response.retry_after = std::move(transfer.retry_after);
  response.request_id = std::move(transfer.request_id);
  response.answer_headers = std::move(transfer.kept);
  response.log_progress = std::move(transfer.log_progress);
  return response;
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

Expected<Response, std::string> without_secrets(Expected<Response, std::string> outcome,
                                                const std::vector<std::string>& secrets) {
  if (!outcome) return unexpected(text::redacted(std::move(outcome).error(), secrets));
  if (is_error_answer(outcome->status)) outcome->body = text::redacted(std::move(outcome->body), secrets);
  if (outcome->body_error) outcome->body_error = text::redacted(std::move(*outcome->body_error), secrets);
  return outcome;
}

bool is_unresolved_host(std::string_view failure) {
  // libcurl's words for CURLE_COULDNT_RESOLVE_HOST: its message, or its
  // error text when there is no message. Plain text: libcurl may not even
  // be loaded when a failure is looked at.
  return failure.starts_with("Could not resolve host: ") || failure == "Couldn't resolve host name";
}

Expected<Response, std::string> send(const Request& request) {
  TRY_ASSIGN(const std::unique_ptr<Prepared> prepared, prepare(request));
  CURLcode rc = curl_easy_perform(prepared->easy.get());
  return finish(*prepared, rc);
}

std::vector<Expected<Response, std::string>> send_all(const std::vector<Request>& requests) {
  std::vector<Expected<Response, std::string>> outcomes(requests.size(), unexpected(std::string("not sent")));
  std::vector<std::unique_ptr<Prepared>> ready(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto prepared = prepare(requests[i]);
    if (prepared) {
      ready[i] = std::move(*prepared);
    } else {
      outcomes[i] = unexpected(std::move(prepared).error());
    }
  }
  // Without a multi handle the requests still go out, one after another.
  std::unique_ptr<CURLM, MultiDeleter> multi;
  if (std::any_of(ready.begin(), ready.end(), [](const auto& p) { return p != nullptr; }))
    multi.reset(curl_multi_init());
  std::vector<bool> added(requests.size(), false);
  for (std::size_t i = 0; multi && i < requests.size(); ++i) {
    if (ready[i]) added[i] = curl_multi_add_handle(multi.get(), ready[i]->easy.get()) == CURLM_OK;
  }
  std::vector<std::optional<CURLcode>> done(requests.size());
  if (multi) {
    int running = 0;
    do {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        for (std::size_t i = 0; i < requests.size(); ++i) {
          if (added[i] && ready[i]->easy.get() == message->easy_handle) done[i] = message->data.result;
        }
      }
      if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    } while (running > 0);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (added[i]) curl_multi_remove_handle(multi.get(), ready[i]->easy.get());
    }
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!ready[i]) continue;
    // A request the multi handle did not take is sent on its own; one it
    // took but could not finish may have gone out, so it is not sent again.
    if (!done[i] && added[i]) {
      outcomes[i] = unexpected(std::string("the transfer was interrupted"));
      continue;
    }
    if (!done[i]) done[i] = curl_easy_perform(ready[i]->easy.get());
    outcomes[i] = finish(*ready[i], *done[i]);
  }
  return outcomes;
}

void send_pooled(std::size_t width, const std::function<std::optional<Pooled>()>& next,
                 const std::function<void(std::size_t tag, Expected<Response, std::string> outcome)>& done) {
  // A transfer views its request: both stay where they were made.
  struct InFlight {
    std::unique_ptr<Pooled> pooled;
    std::unique_ptr<Prepared> prepared;
  };
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::vector<InFlight> flying;
  while (true) {
    // `done` may have given `next` more since it was last asked.
    while (flying.size() < std::max<std::size_t>(width, 1)) {
      auto given = next();
      if (!given) break;
      auto pooled = std::make_unique<Pooled>(std::move(*given));
      auto prepared = prepare(pooled->request);
      if (!prepared) {
        done(pooled->tag, unexpected(std::move(prepared).error()));
        continue;
      }
      // libcurl is loaded once a request is prepared. Without a multi
      // handle each request is sent on its own, in turn.
      if (!multi) multi.reset(curl_multi_init());
      if (!multi || curl_multi_add_handle(multi.get(), (*prepared)->easy.get()) != CURLM_OK) {
        const CURLcode rc = curl_easy_perform((*prepared)->easy.get());
        done(pooled->tag, finish(**prepared, rc));
        continue;
      }
      flying.push_back(InFlight{std::move(pooled), std::move(*prepared)});
    }
    if (flying.empty()) return;
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      for (auto& f : flying) {
        curl_multi_remove_handle(multi.get(), f.prepared->easy.get());
        done(f.pooled->tag, unexpected(std::string("the transfer was interrupted")));
      }
      flying.clear();
      continue;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < flying.size(); ++i) {
        if (flying[i].prepared->easy.get() != message->easy_handle) continue;
        const CURLcode rc = message->data.result;
        InFlight finished = std::move(flying[i]);
        flying.erase(flying.begin() + static_cast<std::ptrdiff_t>(i));
        curl_multi_remove_handle(multi.get(), finished.prepared->easy.get());
        done(finished.pooled->tag, finish(*finished.prepared, rc));
        break;
      }
    }
    if (!flying.empty() && running > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
}

namespace {

// Reads and drops what the wake descriptor holds; it is non-blocking.
void drain(int fd) {
  char sink[64];
  while (::read(fd, sink, sizeof sink) > 0) {}
}

// Waits until the wake descriptor is readable, for when no transfer runs.
void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

}  // namespace

std::vector<Expected<Response, std::string>> send_as_ready(const Arrivals& arrivals) {
  // Requests are viewed by their prepared transfers: they must not move.
  std::deque<Request> requests;
  std::vector<std::unique_ptr<Prepared>> ready;
  std::vector<bool> added;
  std::vector<std::optional<CURLcode>> done;
  std::vector<Expected<Response, std::string>> outcomes;
  std::unique_ptr<CURLM, MultiDeleter> multi;
  bool more = true;
  int running = 0;
  auto take = [&] {
    drain(arrivals.wake_fd);
    auto [fresh, still] = arrivals.take();
    more = still;
    for (auto& request : fresh) {
      requests.push_back(std::move(request));
      outcomes.emplace_back(unexpected(std::string("not sent")));
      done.emplace_back();
      added.push_back(false);
      auto prepared = prepare(requests.back());
      if (!prepared) {
        outcomes.back() = unexpected(std::move(prepared).error());
        ready.emplace_back();
        continue;
      }
      ready.push_back(std::move(*prepared));
      if (!multi) multi.reset(curl_multi_init());
      if (multi) added.back() = curl_multi_add_handle(multi.get(), ready.back()->easy.get()) == CURLM_OK;
      // One the multi handle did not take is sent on its own, now.
      if (!added.back()) done.back() = curl_easy_perform(ready.back()->easy.get());
    }
  };
  take();
  while (true) {
    if (multi && curl_multi_perform(multi.get(), &running) != CURLM_OK) running = 0;
    int left = 0;
    while (CURLMsg* message = multi ? curl_multi_info_read(multi.get(), &left) : nullptr) {
      if (message->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < ready.size(); ++i) {
        if (added[i] && ready[i]->easy.get() == message->easy_handle) done[i] = message->data.result;
      }
    }
    if (!more && running == 0) break;
    if (running == 0) {
      wait_readable(arrivals.wake_fd);
      take();
      continue;
    }
    curl_waitfd wake{arrivals.wake_fd, CURL_WAIT_POLLIN, 0};
    int woken = 0;
    if (curl_multi_poll(multi.get(), more ? &wake : nullptr, more ? 1 : 0, 1000, &woken) != CURLM_OK) break;
    if (more && (wake.revents & CURL_WAIT_POLLIN)) take();
  }
  for (std::size_t i = 0; i < ready.size(); ++i) {
    if (!ready[i]) continue;
    if (added[i]) curl_multi_remove_handle(multi.get(), ready[i]->easy.get());
    outcomes[i] = done[i] ? finish(*ready[i], *done[i]) : unexpected(std::string("the transfer was interrupted"));
  }
  return outcomes;
}

}  // namespace https

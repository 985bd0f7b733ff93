#pragma once
// The one HTTPS client of the tool. Requests of one process to the same host
// share a connection (kept in memory only, for the life of the process);
// trust roots are the built-in bundle (plus VELMO_ALICLOUD_CA_FILE), never the
// operating system's store, and verification is always on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/expected.hpp"

namespace https {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A body produced while it is sent, for uploads too large to hold whole.
// `read` fills at most `max` bytes at `buffer` and returns how many; it is
// never asked for more than `size` bytes in all, and must give all of them.
// An error text ends the transfer, which fails with that text.
struct BodySource {
  std::uint64_t size = 0;
  std::function<Expected<std::size_t, std::string>(char* buffer, std::size_t max)> read;
};

// Where a streamed answer's bytes go as they arrive, for answers that are
// shown while the server still writes them. An error text ends the transfer,
// which then fails with that text.
using BodySink = std::function<Expected<void, std::string>(std::string_view bytes)>;

enum class PlainHttp { Refused, LocalOnly };

// The most bytes of an answer each kind of exchange takes. Past it the
// transfer ends at once (before any body is read when the answer declares
// its length), and the request fails with answer_too_large(cap).
inline constexpr std::size_t MODEL_LIST_ANSWER_CAP = 8 * 1024 * 1024;
inline constexpr std::size_t CHAT_ANSWER_CAP = 32 * 1024 * 1024;
inline constexpr std::size_t CONTROL_PLANE_ANSWER_CAP = 32 * 1024 * 1024;
// STS, the instance metadata service, a credentials URI: a few hundred bytes
// of credentials.
inline constexpr std::size_t CREDENTIALS_ANSWER_CAP = 64 * 1024;

// "the answer is larger than 8 MiB"
std::string answer_too_large(std::size_t cap);

enum class Connection { Own, Shared };

struct Request {
  std::string method;  // "GET", "POST", "PUT", "DELETE" or "HEAD"
  std::string url;
  Headers headers;  // sent in this order, names and values unchanged
  // Sent as is when not empty; not copied, so it must outlive the call.
  std::string_view body;
  // Sent instead of `body` when set, with the same length header.
  std::optional<BodySource> body_source;
  // Unset: the defaults below (see limits_for).
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> deadline;  // whole request
  // The most bytes of a successful answer's body (counted also when they go
  // to a sink); error answers keep their first 64 KiB and drop the rest.
  std::size_t answer_cap = CONTROL_PLANE_ANSWER_CAP;
  // When set, the body of a success answer (below 300) goes here as it
  // arrives instead of into Response::body; an error answer's body is kept
  // as always. Such an answer has no overall limit, only the stall rule.
  BodySink sink;
  // Show upload progress on a terminal (large deployments).
  bool progress = false;
  // Plain "http://" is refused unless allowed here, and then only to a
  // loopback address or the instance metadata service (local_http.hpp); it
  // never goes through a proxy.
  PlainHttp plain_http = PlainHttp::Refused;
  // Shared: the connection stays open for the process's later requests to
  // the same host, for callers that send several there (the control plane,
  // the metadata service). Own: it closes with the request, and a command
  // that only ever sends one never pays for the shared connection cache.
  Connection connection = Connection::Own;
  // Further headers of the answer to hand back (names in lower case), for
  // an exchange whose outcome the service tells in its head as well as its
  // body (a function's invocation).
  std::vector<std::string> answer_headers;
};

struct Response {
  long status = 0;
  std::string body;  // raw bytes
  // Set when the head arrived but the body could not be read to its end
  // (connection lost, deadline passed while reading).
  std::optional<std::string> body_error;
  // The x-acs-retry-after header of the answer, as sent: how long a
  // throttled control-plane request should wait before it is sent again.
  std::optional<std::string> retry_after;
  // The x-acs-request-id header, as sent: the control plane's name for the
  // exchange, for an answer whose body does not carry it.
  std::optional<std::string> request_id;
  // The headers of Request::answer_headers that the answer carried, each
  // once (the first), in the order of that list; values as sent.
  Headers answer_headers;
  // The log service's x-log-progress header: "Complete", or "Incomplete"
  // when the same query must be asked again for the whole result.
  std::optional<std::string> log_progress;
};

// Whether an answer reports a failure. Redirects are never followed, so a
// 3xx answer means the request did not reach what it asked for; counting it
// as a success would print an empty or unrelated result and exit 0.
inline bool is_error_answer(long status) { return status >= 300; }

// A failure with no answer: the one-line description of what went wrong.
Expected<Response, std::string> send(const Request& request);

// Whether a failure of `send` is that the host's name did not resolve.
bool is_unresolved_host(std::string_view failure);

// The outcome with every secret the request carried taken out of whatever
// of it may be quoted: an error answer's body, a body error, a transport
// fault. A successful answer's body is the caller's to read and stays.
Expected<Response, std::string> without_secrets(Expected<Response, std::string> outcome,
                                                const std::vector<std::string>& secrets);

// Sends every request at once and waits for all of them: the outcomes, in
// the order of `requests`, are what `send` would give for each. Each request
// keeps its own limits, so a slow one does not hold up the others' failures.
std::vector<Expected<Response, std::string>> send_all(const std::vector<Request>& requests);

// Requests that become known one by one, each to be sent as soon as it is
// (a probe waiting for a key that a slow lookup gives). `take` hands over the
// requests ready since it was last asked, and whether more will come; it is
// asked first, then whenever `wake_fd` turns readable (the caller writes a
// byte there when more are ready; the bytes are read and dropped here).
struct Arrivals {
  int wake_fd = -1;
  std::function<std::pair<std::vector<Request>, bool>()> take;
};

// Sends what arrives at once with what is in flight; the outcomes are in the
// order the requests were handed over, each what `send` would give.
std::vector<Expected<Response, std::string>> send_as_ready(const Arrivals& arrivals);

// Requests handed over one at a time as slots free up, at most `width` in
// flight at once on connections kept from one to the next. `next` gives the
// next request and a tag of the caller's, or nothing when none is left for
// now; `done` gets each outcome (what `send` would give) with its tag, and
// may make `next` give more. Returns once `next` has none and none is in
// flight.
struct Pooled {
  Request request;
  std::size_t tag = 0;
};
void send_pooled(std::size_t width, const std::function<std::optional<Pooled>()>& next,
                 const std::function<void(std::size_t tag, Expected<Response, std::string> outcome)>& done);

// Time limits. No request may hang: each has a connect limit, and one whose
// caller sets no deadline is ended when no byte has moved for the stall
// window and after an overall limit. A streamed upload's overall limit starts
// when its last byte is sent, since a large archive on a slow link may
// rightly take longer; the stall rule still ends a dead one, and the limit
// then bounds the wait for the answer. A streamed answer has no overall
// limit: a thinking model may write for minutes, a byte at a time.
inline constexpr std::chrono::seconds DEFAULT_CONNECT_LIMIT{10};
inline constexpr std::chrono::seconds DEFAULT_OVERALL_LIMIT{120};
inline constexpr std::chrono::seconds DEFAULT_STALL_LIMIT{60};
// Sets the stall window in seconds (1 to 3600) for links where a minute of
// silence is normal, or for trying the rule out.
inline constexpr const char* STALL_VARIABLE = "VELMO_ALICLOUD_STALL_SECONDS";
// Sets the overall limit in seconds (1 to 3600) where the default one applies.
inline constexpr const char* TIMEOUT_VARIABLE = "VELMO_ALICLOUD_TIMEOUT_SECONDS";

struct Limits {
  std::chrono::milliseconds connect{};
  std::optional<std::chrono::milliseconds> overall;
  // The overall limit counted from the upload's last byte instead of the
  // start (a streamed upload).
  std::optional<std::chrono::milliseconds> after_upload;
  std::optional<std::chrono::seconds> stall;  // unset: the overall limit alone
};

// The limits `send` applies to `request`, before the environment's stall
// window (STALL_VARIABLE) and overall limit (TIMEOUT_VARIABLE) replace the
// default ones where there are some.
Limits limits_for(const Request& request);

}  // namespace https

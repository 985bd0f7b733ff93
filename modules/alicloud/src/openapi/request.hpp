#pragma once
// The one path of every control-plane request: endpoint, time and nonce,
// signature, transport.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"
#include "openapi/profiles.hpp"
#include "openapi/signing.hpp"
#include "openapi/transport.hpp"

namespace openapi {

// A body too large to hold: signed by its SHA-256 and read from `source`
// while it is sent. The source must outlive the request.
struct StreamedBody {
  std::string sha256_hex;  // hex_sha256 of every byte `source` produces
  const https::BodySource* source = nullptr;
  // Makes `source` produce the body again from its first byte, for a
  // request the server asks to be sent again; without it, none is.
  std::function<void()> rewind;
};

struct Request {
  std::string product;                    // picks the endpoint ("fc", "cdn", "sts", …)
  std::string region;                     // empty for a product with one global endpoint
  std::optional<std::string> account_id;  // part of the host of a per-account product
  std::string method = "POST";
  std::string path = "/";
  QueryPairs query;
  std::string body;                           // ignored when `streamed` is set
  std::string_view content_type = JSON_BODY;  // of a body that is not empty
  std::optional<StreamedBody> streamed;
  std::string action;
  std::string version;
  // A host the caller chose and checked (a profile's own STS endpoint);
  // without it the endpoint table picks one from product, region and account.
  std::optional<std::string> host;
  // The most bytes of the answer taken (STS answers are credentials: small).
  std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP;
  // Headers a service reads beside the signed ones (Function Compute's
  // x-fc-*), sent after the signature as the provider's own SDK sends them:
  // the signature covers host and x-acs-* alone.
  ExtraHeaders unsigned_headers;
  // The answer's headers send_raw hands back (names in lower case).
  std::vector<std::string> answer_headers;
};

// An answer whose body is not a JSON document (a function's own reply):
// its bytes as received and the headers asked for.
struct RawAnswer {
  long status = 0;
  std::string body;
  https::Headers headers;                 // those of Request::answer_headers the answer carried
  std::optional<std::string> request_id;  // x-acs-request-id
};

// One HTTPS request, sent again only when the server asks for it after
// throttling and the user's settings allow it (openapi/retry.hpp). A held
// body is never copied on its way to the wire. An answer with an error
// status fails with its facts, the action and the host among them.
Result<json::Value> send(const Credentials& credentials, Request request, Progress progress = Progress::Hidden);

// The same exchange, its successful answer taken as bytes rather than read
// as JSON; an answer with an error status fails as it does for send.
Result<RawAnswer> send_raw(const Credentials& credentials, Request request, Progress progress = Progress::Hidden);

// The one exchange made without credentials (AssumeRoleWithOIDC): stamped
// like every request but not signed, its parameters in `body` as a form, so
// the token they carry never sits in a URL.
Result<json::Value> send_unsigned_form(Request request);

}  // namespace openapi

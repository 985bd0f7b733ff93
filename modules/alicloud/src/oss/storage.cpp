#include "oss/storage.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/logging/log.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "https/client.hpp"
#include "https/progress.hpp"
#include "openapi/endpoints.hpp"
#include "oss/signing.hpp"

namespace oss {

namespace {

constexpr std::uint64_t MIB = 1024 * 1024;
const std::vector<std::string> KEPT = {"x-oss-hash-crc64ecma", "etag", "x-oss-request-id"};

std::string kept(const https::Response& response, std::string_view name) {
  for (const auto& [n, v] : response.answer_headers) {
    if (n == name) return v;
  }
  return "";
}

std::vector<std::string> secrets_of(const Bucket& bucket) {
  std::vector<std::string> secrets{bucket.credentials.access_key_secret};
  if (bucket.credentials.security_token) secrets.push_back(*bucket.credentials.security_token);
  return secrets;
}

// One request to the bucket's host, signed at the time it is made.
https::Request signed_request(const Bucket& bucket, const std::string& method, const std::string& object,
                              const Query& query) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  https::Request out;
  out.method = method;
  const std::string query_text = canonical_query(query);
  out.url = object_url(bucket, object) + (query_text.empty() ? "" : "?" + query_text);
  for (auto& header : sign_v4(bucket.credentials, bucket.region, method, bucket.name, object, query,
                              time_text(static_cast<std::uint64_t>(now.count())))) {
    out.headers.push_back(std::move(header));
  }
  out.connection = https::Connection::Shared;
  out.answer_headers = KEPT;
  return out;
}

Expected<https::Response, std::string> send(const Bucket& bucket, const https::Request& request) {
  const auto secrets = secrets_of(bucket);
  for (const auto& secret : secrets) sys::keep_secret(secret);
  return https::without_secrets(https::send(request), secrets);
}

// What the service said of a refused request, as the message's end:
// "HTTP 403 AccessDenied: … (request id R)".
HttpFailure facts(const https::Response& response, const Bucket& bucket) {
  HttpFailure out;
  out.status = response.status;
  out.code = xml_element(response.body, "Code");
  out.message = xml_element(response.body, "Message");
  out.request_id = xml_element(response.body, "RequestId");
  if (out.request_id.empty()) out.request_id = kept(response, "x-oss-request-id");
  out.host = bucket.host;
  return out;
}

std::string said(const HttpFailure& http) {
  std::string out = "HTTP " + std::to_string(http.status);
  if (!http.code.empty()) out += " " + text::terminal_safe(http.code);
  if (!http.message.empty()) out += ": " + text::terminal_safe(http.message);
  if (!http.request_id.empty()) out += " (request id " + text::terminal_safe(http.request_id) + ")";
  return out;
}

// A refused request told with what it was for; a missing bucket and a
// refusal of access are named as such.
Fail refusal(const https::Response& response, const Bucket& bucket, const std::string& what) {
  HttpFailure http = facts(response, bucket);
  std::string message;
  if (http.code == "NoSuchBucket") {
    message = "bucket " + bucket.name + " does not exist (" + said(http) + ")";
  } else if (http.status == 403) {
    message = what + " in bucket " + bucket.name + " was refused (" + said(http) +
              ") \xE2\x80\x94 the credentials need oss:GetBucketLocation, oss:GetObject and oss:PutObject on it";
  } else {
    message = what + " in bucket " + bucket.name + " failed: " + said(http);
  }
  return Fail::answer(std::move(message), std::move(http));
}

Fail transport(const std::string& failure, const Bucket& bucket, const std::string& what) {
  return Fail::error(what + " in bucket " + bucket.name + " failed: " + failure);
}

// The upload's line on a terminal: bytes, rate and time left, rewritten
// in place as whole percents go by and blanked at the end. Bytes count as
// sent when the transfer takes them; a part sent again takes its bytes back.
struct Progress {
  bool shown = false;
  std::uint64_t total = 0;
  std::uint64_t sent = 0;
  int percent = -1;
  std::size_t width = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void moved(std::int64_t bytes) {
    if (!shown) return;
    sent = static_cast<std::uint64_t>(static_cast<std::int64_t>(sent) + bytes);
    const int now = https::progress_percent(sent, total);
    if (now == percent) return;
    percent = now;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::string line = https::progress_line_with_rate(sent, total, static_cast<std::uint64_t>(elapsed.count()), width);
    width = std::max(width, line.size());
    sys::err(line);
  }
  void clear() {
    if (!shown || width == 0) return;
    sys::err(https::progress_blank(width));
    width = 0;
  }
};

// The body of `count` bytes of the archive from `offset`, read straight
// into the transfer's own buffer; `taken` counts what was read.
https::BodySource archive_range(const sys::InputFile& archive, std::uint64_t offset, std::uint64_t count,
                                Progress* progress, std::uint64_t* taken = nullptr) {
  auto at = std::make_shared<std::uint64_t>(offset);
  return https::BodySource{
      count, [&archive, at, progress, taken](char* buffer, std::size_t max) -> Expected<std::size_t, std::string> {
        auto read = sys::read_input_file_at(archive, *at, buffer, max);
        if (!read) return unexpected(std::move(read).error());
        *at += max;
        if (taken) *taken += max;
        progress->moved(static_cast<std::int64_t>(max));
        return max;
      }};
}

Result<std::string> put_whole(const Bucket& bucket, const std::string& object, const sys::InputFile& archive,
                              Progress& progress) {
  https::Request request = signed_request(bucket, "PUT", object, {});
  request.body_source = archive_range(archive, 0, archive.size, &progress);
  auto outcome = send(bucket, request);
  progress.clear();
  if (!outcome) return unexpected(transport(outcome.error(), bucket, "uploading " + object));
  if (https::is_error_answer(outcome->status)) {
    return unexpected(refusal(*outcome, bucket, "uploading " + object));
  }
  return kept(*outcome, "x-oss-hash-crc64ecma");
}

struct Part {
  std::uint64_t number = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string etag;
  int failures = 0;
  std::uint64_t taken = 0;  // of this sending
};

std::string completion_body(const std::vector<Part>& parts) {
  std::string body = "<CompleteMultipartUpload>";
  for (const auto& part : parts) {
    body += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>" + part.etag + "</ETag></Part>";
  }
  return body + "</CompleteMultipartUpload>";
}

// The parts, at most PARTS_IN_FLIGHT in flight on connections kept from
// one to the next, each failed one sent again up to PART_RETRIES times. The
// first lasting failure ends the upload once the parts in flight are back.
Result<> send_parts(const Bucket& bucket, const std::string& object, const std::string& upload_id,
                    const sys::InputFile& archive, std::vector<Part>& parts, Progress& progress) {
  std::vector<std::size_t> waiting;
  for (std::size_t i = parts.size(); i > 0; --i) waiting.push_back(i - 1);
  std::optional<Fail> failure;
  const auto secrets = secrets_of(bucket);
  for (const auto& secret : secrets) sys::keep_secret(secret);
  auto next = [&]() -> std::optional<https::Pooled> {
    if (failure || waiting.empty()) return std::nullopt;
    const std::size_t index = waiting.back();
    waiting.pop_back();
    Part& part = parts[index];
    part.taken = 0;
    https::Pooled pooled{
        signed_request(bucket, "PUT", object, {{"partNumber", std::to_string(part.number)}, {"uploadId", upload_id}}),
        index};
    pooled.request.body_source = archive_range(archive, part.offset, part.size, &progress, &part.taken);
    return pooled;
  };
  auto done = [&](std::size_t index, Expected<https::Response, std::string> outcome) {
    outcome = https::without_secrets(std::move(outcome), secrets);
    Part& part = parts[index];
    const std::string what = "uploading part " + std::to_string(part.number) + " of " + object;
    std::optional<Fail> failed;
    if (!outcome) {
      failed = transport(outcome.error(), bucket, what);
    } else if (https::is_error_answer(outcome->status)) {
      failed = refusal(*outcome, bucket, what);
    } else {
      part.etag = kept(*outcome, "etag");
      if (part.etag.empty()) failed = Fail::error(what + ": the answer carries no ETag");
    }
    if (!failed) return;
    progress.moved(-static_cast<std::int64_t>(part.taken));
    // A refusal (of access, of the upload) stays a refusal when asked again.
    const long status = failed->http ? failed->http->status : 0;
    const bool lasting = status >= 400 && status < 500 && status != 408 && status != 429;
    if (lasting || ++part.failures > PART_RETRIES) {
      if (!failure) failure = std::move(*failed);
      return;
    }
    logging::log(logging::Level::Info, "oss", failed->message + "; sending it again");
    waiting.push_back(index);
  };
  https::send_pooled(PARTS_IN_FLIGHT, next, done);
  if (failure) return unexpected(std::move(*failure));
  return {};
}

void abort_upload(const Bucket& bucket, const std::string& object, const std::string& upload_id) {
  https::Request request = signed_request(bucket, "DELETE", object, {{"uploadId", upload_id}});
  auto outcome = send(bucket, request);
  if (!outcome || https::is_error_answer(outcome->status)) {
    logging::log(logging::Level::Warn, "oss",
                 "aborting the upload " + upload_id + " of " + object +
                     " failed: " + (outcome ? said(facts(*outcome, bucket)) : outcome.error()) +
                     " \xE2\x80\x94 its parts stay stored until a lifecycle rule removes them");
  }
}

Result<std::string> put_in_parts(const Bucket& bucket, const std::string& object, const sys::InputFile& archive,
                                 Progress& progress) {
  const std::string what = "starting the upload of " + object;
  auto started = send(bucket, signed_request(bucket, "POST", object, {{"uploads", std::nullopt}}));
  if (!started) return unexpected(transport(started.error(), bucket, what));
  if (https::is_error_answer(started->status)) return unexpected(refusal(*started, bucket, what));
  const std::string upload_id = xml_element(started->body, "UploadId");
  if (upload_id.empty()) return error_fail(what + ": the answer names no UploadId");

  const std::uint64_t part_size = part_size_for(archive.size);
  std::vector<Part> parts;
  for (std::uint64_t offset = 0, number = 1; offset < archive.size; offset += part_size, ++number) {
    parts.push_back(Part{number, offset, std::min(part_size, archive.size - offset), "", 0});
  }
  auto sent = send_parts(bucket, object, upload_id, archive, parts, progress);
  progress.clear();
  if (!sent) {
    abort_upload(bucket, object, upload_id);
    return unexpected(std::move(sent).error());
  }
  const std::string body = completion_body(parts);
  https::Request request = signed_request(bucket, "POST", object, {{"uploadId", upload_id}});
  request.body = body;
  const std::string finishing = "completing the upload of " + object;
  auto done = send(bucket, request);
  if (!done || https::is_error_answer(done->status)) {
    abort_upload(bucket, object, upload_id);
    if (!done) return unexpected(transport(done.error(), bucket, finishing));
    return unexpected(refusal(*done, bucket, finishing));
  }
  return kept(*done, "x-oss-hash-crc64ecma");
}

std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      static const std::pair<std::string_view, char> ENTITIES[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& [entity, c] : ENTITIES) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size() - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::uint64_t part_size_for(std::uint64_t size) {
  std::uint64_t part = MIN_PART;
  while (part < MAX_PART && part_count(size, part) > MAX_PARTS) part += MIB;
  return part;
}

std::uint64_t part_count(std::uint64_t size, std::uint64_t part_size) { return (size + part_size - 1) / part_size; }

bool is_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

Result<Bucket> bucket_in(const openapi::Credentials& credentials, const std::string& name, const std::string& region) {
  auto domain = openapi::api_domain();
  if (!domain) return error_fail(std::move(domain).error());
  if (!openapi::is_region(region)) return error_fail("region " + text::quoted(region) + " cannot name a host");
  return Bucket{credentials, name, region, name + ".oss-" + region + "." + *domain};
}

std::string object_url(const Bucket& bucket, std::string_view object) {
  return "https://" + bucket.host + wire_path(object);
}

Result<> check_region(const Bucket& bucket) {
  const std::string what = "reading the region";
  auto outcome = send(bucket, signed_request(bucket, "GET", "", {{"location", std::nullopt}}));
  if (!outcome) return unexpected(transport(outcome.error(), bucket, what));
  std::string location;
  if (!https::is_error_answer(outcome->status)) {
    location = xml_element(outcome->body, "LocationConstraint");
  } else {
    // Asked at the wrong region's host, the service names the right one.
    const std::string endpoint = xml_element(outcome->body, "Endpoint");
    if (outcome->status != 403 || endpoint.empty()) return unexpected(refusal(*outcome, bucket, what));
    location = endpoint.substr(0, endpoint.find('.'));
  }
  const std::string wanted = "oss-" + bucket.region;
  if (location == wanted) return {};
  const std::string region = location.starts_with("oss-") ? location.substr(4) : location;
  return error_fail("bucket " + bucket.name + " is in region " + text::terminal_safe(region) + ", the function in " +
                    bucket.region + " \xE2\x80\x94 the service reads code only from a bucket in the function's region");
}

Result<std::optional<std::string>> object_crc64(const Bucket& bucket, const std::string& object) {
  const std::string what = "looking for " + object;
  auto outcome = send(bucket, signed_request(bucket, "HEAD", object, {}));
  if (!outcome) return unexpected(transport(outcome.error(), bucket, what));
  if (outcome->status == 404) return std::optional<std::string>();
  if (https::is_error_answer(outcome->status)) return unexpected(refusal(*outcome, bucket, what));
  return std::optional<std::string>(kept(*outcome, "x-oss-hash-crc64ecma"));
}

Result<std::string> upload(const Bucket& bucket, const std::string& object, const sys::InputFile& archive,
                           bool progress) {
  Progress shown;
  shown.shown = progress && archive.size > https::PROGRESS_MIN_BODY && sys::stderr_is_terminal();
  shown.total = archive.size;
  if (archive.size > MULTIPART_ABOVE) return put_in_parts(bucket, object, archive, shown);
  return put_whole(bucket, object, archive, shown);
}

std::string xml_element(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const auto start = body.find(open);
  if (start == std::string_view::npos) return "";
  const auto end = body.find(close, start + open.size());
  if (end == std::string_view::npos) return "";
  return decoded(body.substr(start + open.size(), end - start - open.size()));
}

}  // namespace oss

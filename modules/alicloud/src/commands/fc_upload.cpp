#include "commands/fc_upload.hpp"

#include "core/logging/log.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "crypto/crypto.hpp"
#include "openapi/endpoints.hpp"
#include "oss/signing.hpp"
#include "oss/storage.hpp"

namespace commands {

namespace {

std::string mib(std::uint64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB"; }

std::string shown_object(const CodeBucket& bucket, const std::string& object) {
  return "oss://" + bucket.bucket + "/" + text::terminal_safe(object);
}

}  // namespace

Result<> check_inline_size(const DeployPlan& plan, std::uint64_t archive_size, const std::string& shown) {
  if (plan.via_oss) {
    if (archive_size > OSS_CODE_LIMIT) {
      logging::log(logging::Level::Warn, "fc",
                   shown + " is " + std::to_string(archive_size) + " bytes, more than the " + mib(OSS_CODE_LIMIT) +
                       " the service reads from object storage unless the account's quota was raised");
    }
    return {};
  }
  if (crypto::base64_length(archive_size) <= INLINE_BASE64_LIMIT) return {};
  return usage_fail(shown + " is " + std::to_string(archive_size) +
                    " bytes: as Base64 it passes the 100 MB the service takes inside a request \xE2\x80\x94 upload it "
                    "with --via-oss BUCKET[/PREFIX] (or set " +
                    CODE_BUCKET_VARIABLE + ")");
}

Result<> upload_code(const CredsAndRegion& signer, const CodeBucket& code_bucket, const std::string& object,
                     const sys::InputFile& archive, std::uint64_t crc64, bool force) {
  TRY_ASSIGN(const oss::Bucket bucket, oss::bucket_in(signer.credentials, code_bucket.bucket, signer.region));
  TRY(oss::check_region(bucket));
  const std::string wanted = std::to_string(crc64);
  const std::string shown = shown_object(code_bucket, object);
  if (!force) {
    TRY_ASSIGN(const auto stored, oss::object_crc64(bucket, object));
    if (stored && *stored == wanted) {
      sys::out("code " + shown + " is stored already (CRC-64 " + wanted + "), not uploaded again\n");
      return {};
    }
  }
  TRY_ASSIGN(const std::string reported, oss::upload(bucket, object, archive, true));
  if (reported != wanted) {
    return error_fail("the service computed CRC-64 " + (reported.empty() ? "(none)" : text::terminal_safe(reported)) +
                      " of " + shown + ", the archive's is " + wanted +
                      " \xE2\x80\x94 the archive changed or was damaged on the way; the function was not touched");
  }
  sys::out("uploaded " + shown + " (" + std::to_string(archive.size) + " bytes)\n");
  return {};
}

Result<std::string> dry_upload(const DryTarget& target, const CodeBucket& code_bucket, const std::string& object,
                               std::uint64_t archive_size, bool force) {
  const openapi::Credentials stand_in{"-", "-", target.security_token ? std::optional<std::string>("-") : std::nullopt};
  TRY_ASSIGN(const oss::Bucket bucket, oss::bucket_in(stand_in, code_bucket.bucket, target.region));
  std::string names = "x-oss-content-sha256;x-oss-date";
  if (target.security_token) names += ";x-oss-security-token";
  const std::string url = text::terminal_safe(oss::object_url(bucket, object));
  auto request = [&](const std::string& method, const std::string& target_url, const std::string& action,
                     const std::string& more) {
    std::string out = method + " " + target_url + "\n  OSS " + action + "\n  signed headers: " + names + "\n";
    return out + more;
  };
  std::string out = request("GET", "https://" + bucket.host + "/?location", "GetBucketLocation", "");
  if (!force) {
    logging::log(logging::Level::Info, "dry-run",
                 "HEAD HeadObject: the upload is not sent when the object exists with the archive's CRC-64");
    out += request("HEAD", url, "HeadObject", "");
  }
  if (archive_size <= oss::MULTIPART_ABOVE) {
    return out + request("PUT", url, "PutObject", "  body: <zip: " + std::to_string(archive_size) + " bytes>\n");
  }
  const std::uint64_t part = oss::part_size_for(archive_size);
  const std::uint64_t parts = oss::part_count(archive_size, part);
  out += request("POST", url + "?uploads", "InitiateMultipartUpload", "");
  out += request("PUT", url + "?partNumber=<1.." + std::to_string(parts) + ">&uploadId=<id>", "UploadPart",
                 "  " + std::to_string(parts) + " parts of " + std::to_string(part) + " bytes (the last " +
                     std::to_string(archive_size - (parts - 1) * part) + "), up to " +
                     std::to_string(oss::PARTS_IN_FLIGHT) + " at once\n");
  out += request("POST", url + "?uploadId=<id>", "CompleteMultipartUpload",
                 "  AbortMultipartUpload (DELETE " + url + "?uploadId=<id>) instead when a part fails for good\n");
  return out;
}

}  // namespace commands

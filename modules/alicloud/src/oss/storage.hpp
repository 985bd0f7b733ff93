#pragma once
// A function's archive put into the account's object storage: the bucket's
// region checked, an object of the same content found, the archive sent in
// one request or in parts. Every request is signed with OSS4-HMAC-SHA256.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sys/input_file.hpp"
#include "core/util/fail.hpp"
#include "openapi/profiles.hpp"

namespace oss {

// Above this an archive goes in parts: one request of 64 MiB is still cheap
// to send again, a larger one is not.
inline constexpr std::uint64_t MULTIPART_ABOVE = 64ull * 1024 * 1024;
inline constexpr std::uint64_t MIN_PART = 8ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_PART = 64ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_PARTS = 10000;
inline constexpr std::size_t PARTS_IN_FLIGHT = 4;
// Each part is sent at most this many times more after a failure.
inline constexpr int PART_RETRIES = 3;

// The part size for an archive of `size` bytes: the smallest whole MiB of
// at least MIN_PART that keeps the parts within MAX_PARTS (at most MAX_PART).
std::uint64_t part_size_for(std::uint64_t size);
std::uint64_t part_count(std::uint64_t size, std::uint64_t part_size);

// 3 to 63 lower-case letters, digits and hyphens, a letter or digit at
// either end: the provider's rule for bucket names.
bool is_bucket_name(std::string_view name);

struct Bucket {
  openapi::Credentials credentials;
  std::string name;
  std::string region;  // the function's, which the bucket must be in
  std::string host;    // "<bucket>.oss-<region>.<API domain>"
};

// The bucket at the function's region, under the API domain (or its test
// override).
Result<Bucket> bucket_in(const openapi::Credentials& credentials, const std::string& name, const std::string& region);

// "https://<host>/<object>" with the object's name encoded.
std::string object_url(const Bucket& bucket, std::string_view object);

// GetBucketLocation: a bucket in another region is an error naming both;
// a missing one says so.
Result<> check_region(const Bucket& bucket);

// HeadObject: the object's x-oss-hash-crc64ecma, "" when the answer gives
// none, nothing when there is no such object.
Result<std::optional<std::string>> object_crc64(const Bucket& bucket, const std::string& object);

// The archive as one object, in one request or in parts as its size asks;
// returns the x-oss-hash-crc64ecma the service computed of what it stored.
// `progress` shows a line on a terminal. A failed multipart upload is
// aborted so that no part stays stored.
Result<std::string> upload(const Bucket& bucket, const std::string& object, const sys::InputFile& archive,
                           bool progress);

// The first element `name` of an XML answer, entities decoded; empty when
// there is none.
std::string xml_element(std::string_view body, std::string_view name);

}  // namespace oss

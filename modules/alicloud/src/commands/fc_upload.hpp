#pragma once
// The archive of a deployment put into object storage (--via-oss) before
// the function is created or updated from there: shared by every command
// that deploys an archive.
#include <cstdint>
#include <string>

#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc_deploy_plan.hpp"
#include "core/sys/input_file.hpp"
#include "core/util/fail.hpp"

namespace commands {

// Inside a request the service takes the archive as Base64 of at most this
// many bytes (100 MB); above it only object storage will do.
inline constexpr std::uint64_t INLINE_BASE64_LIMIT = 100ull * 1024 * 1024;
// The most the service reads from object storage unless the account's
// quota was raised: above it a warning, never a refusal.
inline constexpr std::uint64_t OSS_CODE_LIMIT = 500ull * 1024 * 1024;

// An archive too large to send inline, with no bucket to upload it to, is
// a usage fault naming --via-oss, before anything is sent.
Result<> check_inline_size(const DeployPlan& plan, std::uint64_t archive_size, const std::string& shown);

// The object that holds the archive: the bucket's region checked, an object
// of the same name and CRC-64 kept (unless `force`), else the archive
// uploaded and the CRC-64 the service computed compared with `crc64`.
Result<> upload_code(const CredsAndRegion& signer, const CodeBucket& bucket, const std::string& object,
                     const sys::InputFile& archive, std::uint64_t crc64, bool force);

// The requests upload_code sends, for the dry run: the region check, the
// HeadObject, and the upload (its parts as counts).
Result<std::string> dry_upload(const DryTarget& target, const CodeBucket& bucket, const std::string& object,
                               std::uint64_t archive_size, bool force);

}  // namespace commands

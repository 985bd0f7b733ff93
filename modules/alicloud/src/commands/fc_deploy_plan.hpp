#pragma once
// A deployment (`fc create`, `fc update`, `fc deploy`) decided from the words alone:
// every usage check is made here, before any file is packed or read and
// before any credential is read. The dry run prints the plan's steps; the
// real run sends them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.hpp"
#include "commands/dry_run.hpp"
#include "core/util/fail.hpp"
#include "fc/bodies.hpp"
#include "fc/environment.hpp"

namespace commands {

// Whether an update first asks the service for the checksum of the code it
// runs, to leave out an archive it has already.
enum class CodeCheck { Compare, Skip };

// Whether the request sets the function's start command, "./bootstrap":
// always on create, and on update when the port (the other half of the
// same setting) is given.
enum class StartCommand { Set, Kept };

// The command a plan is made for. A deploy reads the function first and
// then does what create or update does: its plan is the update's, turned
// into the create's when the function does not exist.
enum class Verb { Create, Update, Deploy };

// Where --via-oss (or VELMO_ALICLOUD_CODE_BUCKET) puts the archive before
// the function is deployed from there.
struct CodeBucket {
  std::string bucket;
  std::string prefix;  // without a "/" at either end; empty for none
};

// The variable whose value is --via-oss's default.
inline constexpr const char* CODE_BUCKET_VARIABLE = "VELMO_ALICLOUD_CODE_BUCKET";

// "BUCKET[/PREFIX]": a bucket name as the provider allows it, then a prefix
// of segments that are not empty (a "/" at its end is dropped).
std::optional<CodeBucket> parse_code_bucket(std::string_view word);

// "PREFIX/velmo/<function>/<CRC-64 in decimal>.zip": the archive named by
// its content, so an archive uploaded once is found again.
std::string code_object_name(const CodeBucket& bucket, const std::string& function, std::uint64_t crc64);

struct DeployPlan {
  fc::Deployment kind = fc::Deployment::Create;
  std::string name;
  // Every --env or --env-from given adds an entry, so no environment means
  // none was given and the function's environment stays as it is.
  fc::DeploySettings settings;
  std::vector<std::string> copied;  // the --env-from names, whose values a dry run hides
  // Where the code comes from: at most one of the three.
  std::optional<std::string> folder;    // --code, packed once the plan is made
  std::optional<std::string> zip_path;  // --zip
  std::optional<fc::OssCode> oss;
  // Set with --zip or --code when the archive goes through object storage.
  std::optional<CodeBucket> via_oss;
  bool settings_given = false;  // any setting flag, the environment ones included
  CodeCheck check = CodeCheck::Compare;
  StartCommand start = StartCommand::Set;
  std::optional<std::uint64_t> wait_seconds;  // none with --no-wait
  bool dry_run = false;
  bool decide = false;  // a deploy: the function's reading decides between create and update
  // The alias the HTTP trigger is to serve; it must exist, so never on create.
  std::optional<std::string> qualifier;
};

// The plan of a deployment: the words checked in the order the usage
// faults are told, and the --env-from values read through `lookup`.
Result<DeployPlan> plan_deploy(const cli::Parsed& args, Verb verb, const fc::EnvLookup& lookup);

// A deploy's plan for a function that does not exist: what fc create does
// with the same words.
DeployPlan as_create(DeployPlan plan);

// The steps of a deployment, in the order they go.
enum class DeployStep {
  ReadFunction,    // GetFunction: the code checksum and the state of an update
  WaitForUpdate,   // GetFunction again while another update runs
  CheckAlias,      // GetAlias: the alias the trigger is to serve exists
  Deploy,          // CreateFunction or UpdateFunction
  WaitUntilReady,  // GetFunction again until the function serves
  CreateTrigger,   // the HTTP trigger of a new function
  ReadTrigger,     // GetTrigger: the URL
  AttachTrigger,   // CreateTrigger when an update finds none
  PointTrigger,    // UpdateTrigger when the trigger serves another alias
};

struct DeployStepList {
  std::vector<DeployStep> ids;
  std::vector<Step> steps;  // one for each id, in the same place

  // The step of that id, or null when the plan has none.
  const Step* find(DeployStep id) const;
};

// The steps the plan sends. `archive_size` is the size of the archive to
// send, when there is one; the Deploy step then carries no body of its
// own (the archive is streamed into it) and shows the archive by its size.
// An update that changes neither code nor settings (only the alias its
// trigger serves) has no Deploy step. A deploy's list is its update path,
// after the reading every deploy sends.
// An archive `uploaded` to object storage is named in the Deploy step's
// body instead, with its checksum.
DeployStepList deploy_steps(const DeployPlan& plan, std::optional<std::uint64_t> archive_size,
                            const std::optional<fc::OssCode>& uploaded = std::nullopt);

}  // namespace commands

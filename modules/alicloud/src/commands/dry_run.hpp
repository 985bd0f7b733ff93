#pragma once
// --dry-run: what a control-plane command would send, told from the files
// and the flags alone. No request is sent, no process run, no credential
// fetched: a mode that would fetch one (a role, the metadata service, OIDC,
// a URI, an external program) is only named.
#include <optional>
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "core/util/fail.hpp"
#include "openapi/products.hpp"
#include "openapi/request.hpp"

namespace commands {

// Stands for what the account id lookup would give.
inline constexpr std::string_view UNKNOWN_ACCOUNT_ID = "<account id>";
// Stands for a value that never leaves the process in a dry run's text.
inline constexpr std::string_view HIDDEN = "[hidden]";

// The profile, its mode and the region a command would act with, and the
// account id when a role's ARN names it.
struct DryTarget {
  std::string profile;  // "(none)" for the environment's AccessKey
  std::string mode;     // "AK", "RamRoleArn", …, "environment"
  std::string region;
  std::optional<std::string> account_id;
  bool security_token = false;  // the requests would carry x-acs-security-token
  // The AccessKey id that would sign, when the files name it (a plain key).
  std::optional<std::string> key_id;
};

// The first line: "dry run: profile P (MODE), region R — nothing is sent".
std::string dry_header(const DryTarget& target);

// One request as it would be sent: "METHOD URL", the action and version,
// the signed header names, and the body (`shown_body` stands for it when
// given: an archive or a secret is never shown).
std::string dry_request(const DryTarget& target, const openapi::Request& request,
                        const std::optional<std::string>& shown_body = std::nullopt);

// The account id lookup a per-account product needs, when the target has
// no id: its request, else nothing.
std::string dry_account_lookup(const DryTarget& target);

// A request of a product of the table, at the target's region and account,
// with the product's API version.
openapi::Request dry_product_request(const DryTarget& target, const openapi::Product& product, std::string method,
                                     std::string path, std::string action);

// The account id as the requests would carry it.
std::string dry_account_id(const DryTarget& target);

// One request of a command's plan: the dry run prints it, the real run
// sends it, so the two cannot tell different stories.
struct Step {
  openapi::Request request;
  // What the dry run shows for the body: an archive or a value copied from
  // the environment is never shown.
  std::optional<std::string> shown_body;
  // Where an answer decides whether, or how often, the step is sent; the
  // dry run names it at the info level. Empty for a step always sent.
  std::string decides;
  // Printed among the requests; a step only an answer calls for is named
  // with its `decides` alone.
  bool listed = true;
  // Sent once for each item an earlier answer lists ("trigger"), the
  // item's name ending the path.
  std::optional<std::string> each;
};

// The steps' requests as dry_request prints them, each at the target's
// region and account; the steps an answer decides on are logged at the
// info level with what decides.
std::string dry_steps(const DryTarget& target, const std::vector<Step>& steps);

}  // namespace commands

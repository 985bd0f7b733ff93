#pragma once
// Versions and aliases of a function: their names as the service accepts
// them, the bodies that publish and point them, and how their listings read.
// Nothing here sends or prints.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/fail.hpp"
#include "fc/pages.hpp"

namespace fc {

inline constexpr std::size_t MAX_ALIAS_NAME = 128;
// A version id is the service's counter: digits, as many as a 64-bit number has.
inline constexpr std::size_t MAX_VERSION_ID = 20;
inline constexpr std::size_t MAX_VERSION_PAGES = 100;
inline constexpr std::size_t MAX_ALIAS_PAGES = 100;
// What the service calls the code as last deployed, which no alias may be named.
inline constexpr std::string_view LATEST = "LATEST";

// Digits only, 1 to MAX_VERSION_ID of them.
bool is_version_id(std::string_view id);
std::string bad_version_id(std::string_view id);

// Letters, digits, "_" and "-", not beginning with a digit or "-", 1 to
// MAX_ALIAS_NAME characters, and not LATEST.
bool is_alias_name(std::string_view name);
std::string bad_alias_name(std::string_view name);

// What an invocation may name: LATEST, a version id or an alias name. Any of
// them is a single plain word of a query.
bool is_qualifier(std::string_view qualifier);
std::string bad_qualifier(std::string_view qualifier);

// The canary of an alias: another version and the share of invocations it
// takes, from "VERSION2=W" with W a decimal from 0 to 1.
struct Weight {
  std::string version;
  double share = 0;
};

// The weight of --weight for an alias that points at `version`; a fault
// is the command line's.
Result<Weight> parse_weight(std::string_view text, std::string_view version);

// PublishFunctionVersion's body: the description when given, else {}.
std::string publish_body(const std::optional<std::string>& description);

// CreateAlias's body.
std::string create_alias_body(std::string_view alias, std::string_view version, const std::optional<Weight>& weight);

// UpdateAlias's body. Without a weight it carries an empty
// additionalVersionWeight, so pointing an alias at one version ends an
// earlier canary rather than keeping it beside the new version.
std::string update_alias_body(std::string_view version, const std::optional<Weight>& weight);

// The versionId of a PublishFunctionVersion answer, as text.
Result<std::string> published_version(const json::Value& answer);

// "3", or "3 (+4 at 0.1)" for an alias with a canary: where the alias sends
// invocations.
std::string alias_target(const json::Value& alias);

// The `fc versions` report: one line a version (id, created time,
// description), or "(no versions)".
std::string version_listing(const json::Value& versions);

// The `fc aliases` report: one line an alias (name, where it points,
// description), or "(no aliases)".
std::string alias_listing(const json::Value& aliases);

// Every item of the array `member` ("versions") of every page of the
// listing `action`, in the order the pages give them.
Result<json::Value> all_items(std::string_view action, const char* member, const PageFetch& fetch,
                              std::size_t max_pages);

// What `fc info` tells of a function's releases: each reading, or why
// there is none ("no HTTP trigger", "lookup failed: …").
struct ReleaseReading {
  std::optional<std::string> qualifier;  // the HTTP trigger's
  std::string qualifier_missing;
  std::optional<json::Value> versions;  // arrays as listed
  std::string versions_missing;
  std::optional<json::Value> aliases;
  std::string aliases_missing;
};

// The rows `fc info` prints after the URL: the trigger's qualifier, the
// version ids, each alias with where it points.
std::string release_report(const ReleaseReading& releases);

// The same as members of the --json object: "urlQualifier", "versions"
// and "aliases", each null when there is no reading.
void add_release_members(json::Value& report, const ReleaseReading& releases);

}  // namespace fc

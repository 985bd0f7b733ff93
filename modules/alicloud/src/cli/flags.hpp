#pragma once
// Every flag a command takes, spelt once. The command table lists these and
// the handlers read their words through them, so a misspelt flag is a
// compile error rather than a flag that silently reads as never given.
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

enum class Takes { Nothing, Value };
enum class Repeat { Once, Many };
// OrPrevious: the flag is the other way to give what the flag before it
// gives ("--zip FILE|--code DIR"); one of them is required when that flag is.
enum class Need { Optional, Required, OrPrevious };

// What a flag's value is. The parser checks a Number, a Decimal and a Choice
// before any handler runs and hands the handler the value read; completion
// offers a file name, or a name the user's configuration files hold
// (completed by `__complete`); the rest is free text of some shape that no
// shell can guess, checked by the handler that knows the shape.
enum class ValueKind { None, Text, Number, Decimal, Choice, File, Pair, Json, EnvName, Profile, Account, Host, Region };

// The values a Number or Decimal flag accepts, and the words its usage fault
// gives them: "--port wants a number from 0 to 65535, got \"x\"".
struct Range {
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::string_view wants = "a number";
  // A Number's "007" reads as 7; --max-tokens has always refused a leading
  // zero, and scripts may rely on that.
  bool leading_zeros = true;
};

// The kinds whose values `__complete` offers.
constexpr bool is_named_in_files(ValueKind kind) {
  return kind == ValueKind::Profile || kind == ValueKind::Account || kind == ValueKind::Host ||
         kind == ValueKind::Region;
}

struct Flag {
  std::string_view name;  // "--system"
  Takes takes;
  Repeat repeat;
  Need need;  // shown in the usage line and enforced before the handler runs
  ValueKind kind;
  std::string_view metavar;  // "S", "FILE", "k=v"; empty for a switch
  std::string_view summary;  // one line: what the flag does
  Range range{};             // a Number's or Decimal's bounds; a Choice's words are its metavar, "on|off"
};

// "--zip FILE", "--json": the flag as a usage line or a fault names it.
inline std::string flag_words(const Flag& flag) {
  std::string words(flag.name);
  if (flag.takes == Takes::Value) words += " " + std::string(flag.metavar);
  return words;
}

// Two constants may share a name where commands describe the flag
// differently (--json, --account, --zip); the words are kept by name, so
// either constant reads the same word.
namespace flags {

// The switches and values several commands share.
inline constexpr Flag JSON{"--json",
                           Takes::Nothing,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::None,
                           "",
                           "print one JSON object instead of text"};
inline constexpr Flag ACCOUNT{"--account",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Account,
                              "A",
                              "the account by name (default: the accounts file's \"default\", else its only account)"};
inline constexpr Flag HOST{"--host",
                           Takes::Value,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::Host,
                           "H",
                           "the host by name, built-in (intl, cn-beijing, ...) or declared in the accounts file "
                           "(default: the first with a key)"};
inline constexpr Flag PROFILE{"--profile",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Profile,
                              "P",
                              "the aliyun CLI profile (default: the account's, else the config's current profile)"};
inline constexpr Flag REGION{"--region",
                             Takes::Value,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::Region,
                             "R",
                             "the region (default: the account's region, else the profile's)"};
inline constexpr Flag CLOUD_ACCOUNT{"--account",
                                    Takes::Value,
                                    Repeat::Once,
                                    Need::Optional,
                                    ValueKind::Account,
                                    "A",
                                    "the account whose aliyun_profile and region to use, from the accounts file"};
inline constexpr Flag ALL_ACCOUNTS{"--all-accounts",
                                   Takes::Nothing,
                                   Repeat::Once,
                                   Need::Optional,
                                   ValueKind::None,
                                   "",
                                   "run for every account of the accounts file that names an aliyun_profile, at "
                                   "most 4 at once (not with --account or --profile)"};
inline constexpr Flag DRY_RUN{"--dry-run",
                              Takes::Nothing,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::None,
                              "",
                              "print the requests it would send, from the files and flags alone, and send nothing"};

// accounts
inline constexpr Flag EXAMPLE{"--example",
                              Takes::Nothing,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::None,
                              "",
                              "print an example accounts file; nothing is read"};

// status
inline constexpr Flag CHECK{"--check",
                            Takes::Nothing,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::None,
                            "",
                            "exit with status 1 when a bound key does not resolve or its host's probe fails"};

// chat
inline constexpr Flag SYSTEM{"--system",
                             Takes::Value,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::Text,
                             "S",
                             "a system message sent before the prompt"};
inline constexpr Flag RAW{"--raw",
                          Takes::Nothing,
                          Repeat::Once,
                          Need::Optional,
                          ValueKind::None,
                          "",
                          "print the whole JSON answer instead of the reply text"};
inline constexpr Flag STREAM{"--stream",
                             Takes::Nothing,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::None,
                             "",
                             "print the answer as it is written (with --raw: each event's JSON, one a line)"};
inline constexpr Flag REASONING{"--reasoning",
                                Takes::Nothing,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::None,
                                "",
                                "with --stream, also print the model's thinking on standard error"};
inline constexpr Flag MAX_TOKENS{"--max-tokens",
                                 Takes::Value,
                                 Repeat::Once,
                                 Need::Optional,
                                 ValueKind::Number,
                                 "N",
                                 "the most tokens the answer may take (1 to 2147483647)",
                                 {1, 2147483647, "a whole number", false}};
inline constexpr Flag TEMPERATURE{"--temperature",
                                  Takes::Value,
                                  Repeat::Once,
                                  Need::Optional,
                                  ValueKind::Decimal,
                                  "T",
                                  "the sampling temperature, a decimal from 0 to 2",
                                  {0, 2, "a decimal"}};
inline constexpr Flag THINKING{"--thinking",
                               Takes::Value,
                               Repeat::Once,
                               Need::Optional,
                               ValueKind::Choice,
                               "on|off",
                               "turn the model's thinking on or off"};
inline constexpr Flag USAGE{"--usage",
                            Takes::Nothing,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::None,
                            "",
                            "print the answer's token counts on standard error"};

// call
inline constexpr Flag METHOD{
    "--method", Takes::Value, Repeat::Once, Need::Optional, ValueKind::Text, "M", "the HTTP method (default POST)"};
inline constexpr Flag PATH{"--path",
                           Takes::Value,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::Text,
                           "P",
                           "the request path, beginning with \"/\" (default /)"};
inline constexpr Flag QUERY{"--query",
                            Takes::Value,
                            Repeat::Many,
                            Need::Optional,
                            ValueKind::Pair,
                            "k=v",
                            "a query parameter, sent in the order given; repeatable"};
inline constexpr Flag BODY{
    "--body", Takes::Value, Repeat::Once, Need::Optional, ValueKind::Json, "JSON", "the request body, sent as given"};
inline constexpr Flag API_VERSION{"--version",
                                  Takes::Value,
                                  Repeat::Once,
                                  Need::Optional,
                                  ValueKind::Text,
                                  "V",
                                  "the API version (default: the product's known version); any other product is "
                                  "reached at <product>.<region>.aliyuncs.com"};
inline constexpr Flag ENDPOINT{"--endpoint",
                               Takes::Value,
                               Repeat::Once,
                               Need::Optional,
                               ValueKind::Text,
                               "HOST[:PORT]",
                               "send the signed request to this host over verified HTTPS instead of the product's "
                               "endpoint"};
inline constexpr Flag CALL_JSON{"--json",
                                Takes::Nothing,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::None,
                                "",
                                "print the answer as one compact JSON line"};

// fc list
inline constexpr Flag LISTING_JSON{"--json",
                                   Takes::Nothing,
                                   Repeat::Once,
                                   Need::Optional,
                                   ValueKind::None,
                                   "",
                                   "print {\"functions\":[…]} as one compact JSON line"};

// fc create and update
inline constexpr Flag ZIP{"--zip",
                          Takes::Value,
                          Repeat::Once,
                          Need::Required,
                          ValueKind::File,
                          "FILE",
                          "the zip archive to deploy (this, --code or --oss)"};
inline constexpr Flag ZIP_IF_ANY{"--zip",
                                 Takes::Value,
                                 Repeat::Once,
                                 Need::Optional,
                                 ValueKind::File,
                                 "FILE",
                                 "the zip archive to deploy (or --code, --oss; none: settings only)"};
inline constexpr Flag CODE{"--code",
                           Takes::Value,
                           Repeat::Once,
                           Need::OrPrevious,
                           ValueKind::File,
                           "DIR",
                           "a folder to pack into a zip and deploy, honouring its .fcignore (this or --zip)"};
inline constexpr Flag OSS{"--oss",
                          Takes::Value,
                          Repeat::Once,
                          Need::OrPrevious,
                          ValueKind::Text,
                          "BUCKET/OBJECT",
                          "deploy the zip archive already uploaded to this OSS bucket and object"};
inline constexpr Flag VIA_OSS{"--via-oss",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Text,
                              "BUCKET[/PREFIX]",
                              "upload the --zip or --code archive to this OSS bucket first and deploy it from there "
                              "(default: $VELMO_ALICLOUD_CODE_BUCKET)"};
inline constexpr Flag FORCE{"--force",
                            Takes::Nothing,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::None,
                            "",
                            "send the archive even when the function runs the same code already"};
inline constexpr Flag WAIT_SECONDS{"--wait-seconds",
                                   Takes::Value,
                                   Repeat::Once,
                                   Need::Optional,
                                   ValueKind::Number,
                                   "N",
                                   "wait at most N seconds (0 to 3600, default 180) for the function to be ready",
                                   {0, 3600}};
inline constexpr Flag NO_WAIT{"--no-wait",
                              Takes::Nothing,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::None,
                              "",
                              "do not wait for the function to be ready"};
inline constexpr Flag PORT{"--port",
                           Takes::Value,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::Number,
                           "N",
                           "the port the function's web server listens on",
                           {0, 65535}};
inline constexpr Flag MEMORY{"--memory",
                             Takes::Value,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::Number,
                             "N",
                             "the function's memory in MB",
                             {0, 4294967295ULL}};
inline constexpr Flag TIMEOUT{"--timeout",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Number,
                              "N",
                              "the function's time limit in seconds",
                              {0, 4294967295ULL}};
inline constexpr Flag ENV{"--env",
                          Takes::Value,
                          Repeat::Many,
                          Need::Optional,
                          ValueKind::Pair,
                          "K=V",
                          "set the function's variable K to V; repeatable"};
inline constexpr Flag ENV_FROM{"--env-from",
                               Takes::Value,
                               Repeat::Many,
                               Need::Optional,
                               ValueKind::EnvName,
                               "NAME",
                               "copy NAME and its value from this process's environment, so a secret never "
                               "touches the command line; repeatable"};

// cdn cert
inline constexpr Flag CERT{"--cert",
                           Takes::Value,
                           Repeat::Once,
                           Need::Required,
                           ValueKind::File,
                           "FILE",
                           "the certificate chain, PEM (required)"};
inline constexpr Flag KEY{"--key",
                          Takes::Value,
                          Repeat::Once,
                          Need::Required,
                          ValueKind::File,
                          "FILE",
                          "the private key, PEM, read from the file and never the command line (required)"};
inline constexpr Flag CERT_NAME{"--name",
                                Takes::Value,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::Text,
                                "NAME",
                                "the certificate's name (default ro-<domain>)"};

}  // namespace flags

}  // namespace cli

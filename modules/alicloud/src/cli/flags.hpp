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

// Every page, every region (call and fc list)
inline constexpr Flag PAGER{"--pager",
                            Takes::Nothing,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::None,
                            "",
                            "follow the answer's pages (NextToken or PageNumber) and print one document with the "
                            "list merged"};
inline constexpr Flag PAGER_PATH{"--pager-path",
                                 Takes::Value,
                                 Repeat::Once,
                                 Need::Optional,
                                 ValueKind::Text,
                                 "PATH",
                                 "the list to merge, such as Instances.Instance, when the answer has more than one "
                                 "(implies --pager)"};
inline constexpr Flag ALL_REGIONS{"--all-regions",
                                  Takes::Nothing,
                                  Repeat::Once,
                                  Need::Optional,
                                  ValueKind::None,
                                  "",
                                  "run in every region the product is offered in, at most 4 at once (not with "
                                  "--region)"};
inline constexpr Flag REGIONS{"--regions",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Text,
                              "R1,R2",
                              "run in each of these regions, at most 4 at once (not with --region)"};

// Every command that prints JSON: what of it, and how.
inline constexpr Flag CLI_QUERY{"--cli-query",
                                Takes::Value,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::Text,
                                "EXPRESSION",
                                "print what this JMESPath expression selects from the JSON the command prints "
                                "(implies --json)"};
inline constexpr Flag OUTPUT{"--output",
                             Takes::Value,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::Choice,
                             "json|text",
                             "print the JSON as JSON, or as text for shell loops: strings raw, one array item a line "
                             "(implies --json)"};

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

// fc create, update and deploy: the runtime, the log, the alias served
inline constexpr Flag RUNTIME{"--runtime",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Choice,
                              "custom.debian10|custom.debian11|custom.debian12|custom",
                              "the custom runtime's image: Debian 10 (a new function's default), 11, 12, or custom for "
                              "Debian 9; an update keeps the function's unless given"};
inline constexpr Flag LOG_CONFIG{"--log",
                                 Takes::Value,
                                 Repeat::Once,
                                 Need::Optional,
                                 ValueKind::Text,
                                 "PROJECT/LOGSTORE",
                                 "write the function's output to this log project and logstore, which must exist "
                                 "(request metrics on)"};
inline constexpr Flag QUALIFIER{"--qualifier",
                                Takes::Value,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::Text,
                                "ALIAS",
                                "point the HTTP trigger at this alias (made with fc alias), so moving the alias moves "
                                "what the URL serves"};
inline constexpr Flag CREATE_QUALIFIER{"--qualifier",
                                       Takes::Value,
                                       Repeat::Once,
                                       Need::Optional,
                                       ValueKind::Text,
                                       "ALIAS",
                                       "refused: a new function has no alias yet (fc update|deploy --qualifier, once "
                                       "fc alias has made one)"};

// fc invoke, publish and alias
inline constexpr Flag DATA{"--data",
                           Takes::Value,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::Text,
                           "TEXT",
                           "the event to send, as given (or --data-file; neither: an empty event)"};
inline constexpr Flag DATA_FILE{"--data-file",
                                Takes::Value,
                                Repeat::Once,
                                Need::Optional,
                                ValueKind::File,
                                "FILE",
                                "send the file's bytes as the event; - reads standard input"};
inline constexpr Flag ASYNC{"--async",
                            Takes::Nothing,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::None,
                            "",
                            "queue the invocation and print its request id instead of waiting for the answer "
                            "(an event of at most 128 KiB)"};
inline constexpr Flag TASK_ID{"--task-id",
                              Takes::Value,
                              Repeat::Once,
                              Need::Optional,
                              ValueKind::Text,
                              "ID",
                              "with --async, the asynchronous task's id (a letter or _ first, then letters, digits, "
                              "_ or -, at most 128)"};
inline constexpr Flag INVOKE_QUALIFIER{"--qualifier",
                                       Takes::Value,
                                       Repeat::Once,
                                       Need::Optional,
                                       ValueKind::Text,
                                       "Q",
                                       "the version or alias to invoke (default LATEST)"};
inline constexpr Flag LOG_TAIL{"--log",
                               Takes::Nothing,
                               Repeat::Once,
                               Need::Optional,
                               ValueKind::None,
                               "",
                               "print the last 4 KB the invocation logged on standard error"};
inline constexpr Flag DESCRIPTION{
    "--description", Takes::Value, Repeat::Once, Need::Optional, ValueKind::Text, "D", "the version's description"};
inline constexpr Flag WEIGHT{"--weight",
                             Takes::Value,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::Pair,
                             "VERSION2=W",
                             "also send the share W (0 to 1) of invocations to VERSION2, a canary; without it the "
                             "alias sends all to VERSION"};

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

// fc logs
inline constexpr Flag SINCE{"--since",
                            Takes::Value,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::Text,
                            "DURATION|TIME",
                            "records from this long ago (30m, 2h, 1d) or this time on (default 10m)"};
inline constexpr Flag UNTIL{"--until",
                            Takes::Value,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::Text,
                            "TIME",
                            "records up to this time, included (default now)"};
inline constexpr Flag REQUEST_ID{"--request-id",
                                 Takes::Value,
                                 Repeat::Once,
                                 Need::Optional,
                                 ValueKind::Text,
                                 "ID",
                                 "only the records of this invocation"};
inline constexpr Flag GREP{"--grep",
                           Takes::Value,
                           Repeat::Once,
                           Need::Optional,
                           ValueKind::Text,
                           "TEXT",
                           "only the records holding these words, in this order"};
inline constexpr Flag FAILED{"--failed",
                             Takes::Nothing,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::None,
                             "",
                             "only the records of invocations that failed (the newest 20 of them)"};
inline constexpr Flag LIMIT{"--limit",
                            Takes::Value,
                            Repeat::Once,
                            Need::Optional,
                            ValueKind::Number,
                            "N",
                            "the newest N records (1 to 10000, default 100), printed oldest first",
                            {1, 10000}};
inline constexpr Flag FOLLOW{"--follow",
                             Takes::Nothing,
                             Repeat::Once,
                             Need::Optional,
                             ValueKind::None,
                             "",
                             "keep printing new records every 2 s until Ctrl-C"};

}  // namespace flags

}  // namespace cli

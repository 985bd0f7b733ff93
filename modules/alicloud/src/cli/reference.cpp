#include "cli/reference.hpp"

namespace cli::reference {

namespace {

constexpr Word TOP_LEVEL_WORDS[] = {
    {"help", "[<command> [<sub-command>]]",
     "with no command, the overall help; with one, that command's help, as its --help prints it"},
    {"--help", "", "the overall help, as do help and no words at all"},
    {"-h", "", "the same as --help"},
    {"--version", "",
     "velmo-alicloud and its version, followed by the commit in brackets when the build was configured from a "
     "git checkout"},
    {"--describe", "", "the one-line module description the fleet's front command lists"},
};

constexpr Entry FILES[] = {
    {"<fleet home>/config/alicloud-accounts.json",
     "The accounts file: each account's aliyun profile, region and key bindings per model-service host (an "
     "environment variable and/or names for the secrets command; never the keys themselves). The fleet home is "
     "$VELMO_HOME when set, else ~/.velmo when that directory exists. accounts --example prints a valid file. A "
     "missing file means no accounts; one that cannot be read or is malformed is an error. At most 16 MiB."},
    {"~/.claude/config/alicloud-accounts.json", "The accounts file when there is no fleet home."},
    {"$VELMO_SECRETS_CONFIG, else <fleet home>/config/secrets.json",
     "The secrets configuration (here the fleet home is $VELMO_HOME, else ~/.velmo). Its \"env_file\" names a "
     "KEY=VALUE file (export prefixes and # comments allowed) whose entries are added to the environment at "
     "start-up when the variable is not already set. Missing, malformed or refused files are ignored silently. "
     "At most 1 MiB each."},
    {"~/.local/bin/secrets",
     "The secrets command, run as secrets get NAME directly (no shell) with empty standard input; its standard "
     "output, trimmed, is the key when it exits with status 0. At most 4 MiB on each output stream."},
    {"~/.aliyun/config.json",
     "The aliyun CLI configuration, read only: the control plane takes the credentials and the region of one "
     "profile. At most 1 MiB."},
    {"--zip, --cert and --key files",
     "The zip archive of fc create and fc update (a regular file is streamed; a pipe or device is read whole, at "
     "most 512 MiB) and the PEM certificate chain and private key of cdn cert (at most 1 MiB each)."},
};

constexpr Entry ENVIRONMENT[] = {
    {"VELMO_ALICLOUD_LOG", "diagnostic level: off, error, warn (default), info, debug, trace (case-insensitive)"},
    {"SPDLOG_LEVEL", "fallback level when VELMO_ALICLOUD_LOG is unset (same names; module lists are not understood)"},
    {"VELMO_HOME", "the fleet home (see FILES)"},
    {"HOME", "the user's home, where ~/.velmo, ~/.aliyun/config.json and the secrets command are looked for"},
    {"VELMO_SECRETS_CONFIG", "path of the secrets configuration"},
    {"ALIBABA_CLOUD_PROFILE", "the aliyun CLI profile when --profile and --account name none"},
    {"ALIBABA_CLOUD_REGION_ID", "the region when neither the flags, the account nor the profile give one"},
    {"ALIBABA_CLOUD_ACCESS_KEY_ID", "the AccessKey id when there is no usable aliyun CLI configuration"},
    {"ALIBABA_CLOUD_ACCESS_KEY_SECRET", "the AccessKey secret when there is no usable aliyun CLI configuration"},
    {"ALIBABA_CLOUD_SECURITY_TOKEN", "the security token sent with those AccessKeys, when set"},
    {"VELMO_ALICLOUD_API_DOMAIN", "control-plane API domain (default aliyuncs.com; may carry a port)"},
    {"VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1",
     "model-service base URL of the token-plan-ap-southeast-1 host: https://host[:port][/path] without user info, "
     "query or fragment; trailing slashes are dropped"},
    {"VELMO_ALICLOUD_BASE_URL_INTL", "model-service base URL of the intl host, in the same form"},
    {"VELMO_ALICLOUD_CA_FILE", "extra PEM trust roots added to the built-in Mozilla bundle (at most 1 MiB)"},
    {"VELMO_ALICLOUD_STALL_SECONDS",
     "how long a control-plane transfer may go without moving a byte before it is ended (1 to 3600, default 60)"},
    {"VELMO_ALICLOUD_ECS_METADATA_URL",
     "another instance metadata service for the EcsRamRole mode, for tests: http:// to this machine, no path"},
    {"SSLKEYLOGFILE",
     "ignored: removed from the environment before the TLS library is loaded, so session keys are "
     "never written"},
    {"key variables", "the env names of the accounts file's key bindings hold the model-service keys"},
    {"--env-from names", "copied into a deployed function's environment"},
};

constexpr Entry EXIT_STATUSES[] = {
    {"0", "success; nothing on standard error (unless a raised log level asks for diagnostics)"},
    {"1",
     "the command could not be carried out (files, credentials, network, remote errors); standard error holds "
     "one line, velmo-alicloud: <message>"},
    {"2", "usage error: fix the command line or the configuration; standard error holds the message alone"},
};

}  // namespace

std::span<const Word> top_level_words() { return TOP_LEVEL_WORDS; }
std::span<const Entry> files() { return FILES; }
std::span<const Entry> environment() { return ENVIRONMENT; }
std::span<const Entry> exit_statuses() { return EXIT_STATUSES; }

}  // namespace cli::reference

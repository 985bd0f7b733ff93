#include "cli/texts.hpp"

namespace cli {

const std::string_view HELP_TEXT =
    R"TXT(velmo alicloud — the fleet's programmatic access to Alibaba Cloud

  accounts [--json] [--example]   the configured accounts, their key bindings,
                                  and any aliyun-CLI profiles not yet mapped
  status [--account A] [--json]   credentials present? host probes reachable?
                                  (prints source + length, never a value)
  models [--account A] [--host H] [--json]
                                  model ids served by the host (GET /models)
  chat <model> "<prompt>" [--account A] [--host H] [--system S] [--raw]
                                  one chat completion through the account's host

Control plane (AccessKey from an aliyun CLI profile; --profile defaults to
the config's current profile, --region to the profile's region):

  call <product> <Action> [--method M] [--path P] [--query k=v]… [--body JSON]
                          [--version V] [--profile P] [--region R]
                                  generic V3-signed OpenAPI call (sts, fc, cr)
  fc list [--profile P] [--region R]
                                  the account's Function Compute functions
  fc create <name> --zip FILE|--code DIR [--port N] [--memory N] [--timeout N]
            [--env K=V]… [--env-from NAME]… [--profile P] [--region R]
                                  deploy a zip as a custom-runtime web function
                                  (+ anonymous HTTP trigger); --env-from copies
                                  NAME from this process's env — secrets never
                                  touch argv/shell history
  fc url <name> [--profile P] [--region R]
                                  the function's public URL
  cdn cert <domain> --cert FILE --key FILE [--name NAME]
                                  attach a TLS cert to a CDN domain (key read
                                  from FILE — never argv)
  cdn redirect <domain[,domain]…>
                                  force HTTP→HTTPS redirect on CDN domains

Accounts live in <fleet home>/config/alicloud-accounts.json — see
`accounts --example`. Hosts: token-plan-ap-southeast-1 (Asia token-plan key,
the plan models) and intl (credits key, the long tail). Keys are host-scoped
— a key bound to the wrong host 401s, so bind per host.)TXT";

const std::string_view DESCRIPTION =
    "alicloud — multi-account Alibaba Cloud access: DashScope accounts/status/models/chat + signed control "
    "plane (call, fc)";

const std::string_view ACCOUNTS_EXAMPLE = R"TXT({
  "default": "irish-enterprise",
  "accounts": [
    {
      "name": "irish-enterprise",
      "purpose": "IE enterprise-verified account (production/deploy)",
      "aliyun_profile": "ro-deploy",
      "region": "ap-southeast-1",
      "keys": [
        { "host": "token-plan-ap-southeast-1",
          "env": "ALICLOUD_DASHSCOPE_TOKENPLAN_KEY",
          "secrets": ["nyx-dashscope-tokenplan-key"] },
        { "host": "intl",
          "env": "ALICLOUD_DASHSCOPE_INTL_KEY",
          "secrets": ["nyx-dashscope-api-key"] }
      ]
    }
  ]
}
)TXT";

}  // namespace cli

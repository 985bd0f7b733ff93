#include "cli/texts.hpp"

namespace cli {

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

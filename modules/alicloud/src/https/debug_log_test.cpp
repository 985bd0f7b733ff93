#include "https/debug_log.hpp"

#include <gtest/gtest.h>

namespace {

using https::DebugKind;
using logging::Level;

TEST(DebugLog, SensitiveHeaderNames) {
  for (const char* name : {"Authorization", "authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "X-Api-Key",
                           "api-key", "x-acs-security-token", "x-acs-accesskey-id", "X-Auth-Token",
                           "x-acs-signature-nonce", "X-Secret", "Password", "X-Session-Id"}) {
    EXPECT_TRUE(https::is_sensitive_header(name)) << name;
  }
  for (const char* name : {"Host", "Content-Type", "Content-Length", "Accept", "User-Agent", "x-acs-date",
                           "x-acs-action", "x-acs-version", "x-acs-content-sha256", "Keep-Alive"}) {
    EXPECT_FALSE(https::is_sensitive_header(name)) << name;
  }
}

TEST(DebugLog, Records) {
  struct Case {
    DebugKind kind;
    std::string bytes;
    std::vector<https::DebugRecord> expected;
  };
  const Case cases[] = {
      {DebugKind::HeaderOut,
       "GET /v1/models HTTP/1.1\r\nHost: a.localhost:1\r\nAuthorization: Bearer sk-secret\r\n"
       "cookie: a=b\r\nAccept: */*\r\n\r\n",
       {{Level::Trace, "> GET /v1/models HTTP/1.1"},
        {Level::Trace, "> Host: a.localhost:1"},
        {Level::Trace, "> Authorization: [redacted]"},
        {Level::Trace, "> cookie: [redacted]"},
        {Level::Trace, "> Accept: */*"}}},
      {DebugKind::HeaderIn, "HTTP/1.1 401 Unauthorized\r\n", {{Level::Trace, "< HTTP/1.1 401 Unauthorized"}}},
      {DebugKind::HeaderIn, "Set-Cookie: session=abc; Path=/\r\n", {{Level::Trace, "< Set-Cookie: [redacted]"}}},
      {DebugKind::HeaderIn, "Authorization:Bearer x\r\n", {{Level::Trace, "< Authorization: [redacted]"}}},
      {DebugKind::HeaderIn, "\r\n", {}},
      {DebugKind::Text,
       "Connected to a.localhost (127.0.0.1) port 1 (#0)\n",
       {{Level::Debug, "Connected to a.localhost (127.0.0.1) port 1 (#0)"}}},
      {DebugKind::Text,
       "Uses proxy https://user:pass@proxy:1/ now\n",
       {{Level::Debug, "Uses proxy https://[redacted]@proxy:1/ now"}}},
      {DebugKind::DataOut, "{\"model\":\"m\"}", {{Level::Trace, "> body, 13 bytes"}}},
      {DebugKind::DataIn, "x", {{Level::Trace, "< body, 1 byte"}}},
      {DebugKind::TlsIn, "\x16\x03\x01 secret-bearing handshake", {}},
      {DebugKind::TlsOut, "anything", {}},
      {DebugKind::HeaderIn, "X-Odd: \xff\r\n", {{Level::Trace, "< X-Odd: \xef\xbf\xbd"}}},
      {DebugKind::HeaderOut,
       "POST /?Action=SetCert&SSLPri=MIIE%2Bkey&Empty=&bare&&x=1 HTTP/1.1\r\n",
       {{Level::Trace, "> POST /?Action=[redacted]&SSLPri=[redacted]&Empty=&[redacted]&&x=[redacted] HTTP/1.1"}}},
      {DebugKind::HeaderIn,
       "Location: https://h/p?token=abc\r\n",
       {{Level::Trace, "< Location: https://h/p?token=[redacted]"}}},
      {DebugKind::Text,
       "Issue another request to this URL: 'https://h/x?sig=s1&a=b'\n",
       {{Level::Debug, "Issue another request to this URL: 'https://h/x?sig=[redacted]&a=[redacted]'"}}},
      {DebugKind::HeaderOut, "GET /v1/models HTTP/1.1\r\n", {{Level::Trace, "> GET /v1/models HTTP/1.1"}}},
      {DebugKind::HeaderIn, "X-Session-Id: 5f3a\r\n", {{Level::Trace, "< X-Session-Id: [redacted]"}}},
      // User information is hidden whatever it holds: quotes, spaces, "/", "@".
      {DebugKind::Text,
       "Uses proxy env variable https_proxy == 'http://al:pa'ss@proxy.localhost:3128'\n",
       {{Level::Debug, "Uses proxy env variable https_proxy == 'http://[redacted]@proxy.localhost:3128'"}}},
      {DebugKind::Text,
       "Uses proxy env variable HTTPS_PROXY == 'al:p\"a s/s@w@proxy:1'\n",
       {{Level::Debug, "Uses proxy env variable HTTPS_PROXY == '[redacted]@proxy:1'"}}},
      {DebugKind::Text,
       "Unsupported proxy syntax in 'socks5h://u:p w@[::1': Bad IPv6 address\n",
       {{Level::Debug, "Unsupported proxy syntax in 'socks5h://[redacted]@[::1': Bad IPv6 address"}}},
      {DebugKind::Text,
       "Proxy auth using Basic with user 'al'ice'\n",
       {{Level::Debug, "Proxy auth using Basic with user '[redacted]'"}}},
      {DebugKind::HeaderIn,
       "Location: https://u:p%40w'@h/a?b=c\r\n",
       {{Level::Trace, "< Location: https://[redacted]@h/a?b=[redacted]"}}},
      {DebugKind::Text,
       "Hostname 'proxy' was found in DNS cache\n",
       {{Level::Debug, "Hostname 'proxy' was found in DNS cache"}}},
  };
  for (const auto& c : cases) {
    auto got = https::debug_records(c.kind, c.bytes);
    ASSERT_EQ(got.size(), c.expected.size()) << c.bytes;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].level, c.expected[i].level) << c.bytes;
      EXPECT_EQ(got[i].message, c.expected[i].message) << c.bytes;
    }
  }
}

}  // namespace

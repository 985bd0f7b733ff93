#pragma once
// What the fc end-to-end tests check of a run: its status and outputs, and
// the requests the mock received in that run, after the identity lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_plane.hpp"

namespace fc_runs {

// How a request is named in a check.
enum class Named {
  Action,  // "PUT UpdateFunction"
  Target,  // "GET /2023-03-30/functions/web/triggers?nextToken=p2"
};

// The requests after the first (the identity lookup), each named.
inline std::vector<std::string> sent(const std::vector<harness::Recorded>& requests, Named named = Named::Action) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    const auto& r = requests[i];
    out.push_back(r.method + " " + (named == Named::Action ? r.header("x-acs-action").value_or("?") : r.target));
  }
  return out;
}

// Runs of the tool against one mock, each checked for its exit status,
// what it printed (the messages of standard error, progress lines left
// out) and no secret anywhere; each returns the requests the mock received
// during that run alone.
struct Runs {
  const control_plane::Cloud& cloud;
  std::vector<std::string> secrets = {control_plane::AK_SECRET};
  std::size_t seen = 0;

  std::vector<harness::Recorded> run(const std::vector<std::string>& args, const std::string& label, int status,
                                     const std::string& out, const std::string& err) {
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, status) << label << ": " << control_plane::messages(r.err);
    EXPECT_EQ(r.out, out) << label;
    EXPECT_EQ(control_plane::messages(r.err), err) << label;
    harness::expect_no_secret(r, secrets);
    auto all = cloud.requests();
    std::vector<harness::Recorded> mine(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                        all.end());
    seen = all.size();
    control_plane::expect_signed(mine);
    return mine;
  }
};

}  // namespace fc_runs

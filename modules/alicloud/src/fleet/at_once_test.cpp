#include "fleet/at_once.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A secrets lookup that holds every caller until `expected` callers are in
// at once: it can only finish when the lookups run together. The most callers
// seen at once are recorded; each name's calls are counted.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0, most = 0, expected = 0;
  std::map<std::string, int> calls;

  fleet::Lookup lookup(std::map<std::string, std::string> values) {
    return [this, values](const std::string& name) -> fleet::Looked {
      std::unique_lock guard(lock);
      ++calls[name];
      ++inside;
      most = std::max(most, inside);
      changed.notify_all();
      // Lookups run one after another would wait here forever; the bound
      // only keeps such a fault from hanging the suite (the test then fails).
      changed.wait_for(guard, std::chrono::seconds(20), [&] { return most >= expected; });
      --inside;
      auto it = values.find(name);
      if (it == values.end()) return unexpected("secrets:" + name + ": the secrets command printed nothing");
      return it->second;
    };
  }
};

fleet::Lookup no_env() {
  return [](const std::string& name) -> fleet::Looked { return unexpected("$" + name + " is not set"); };
}

TEST(AtOnce, DistinctNamesRunTogetherAndEachOnce) {
  Gate gate;
  gate.expected = 3;
  auto lookups = fleet::shared_lookups({no_env(), gate.lookup({{"a", "ka"}, {"b", "kb"}, {"c", "kc"}})});
  const fleet::KeyBinding b1{"intl", std::nullopt, {"a"}}, b2{"intl", std::nullopt, {"b"}},
      b3{"intl", std::nullopt, {"c"}}, b4{"intl", std::nullopt, {"a"}};
  const fleet::KeyBinding* bindings[] = {&b1, &b2, &b3, &b4};
  auto keys = fleet::resolve_all(bindings, lookups);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0]->key, "ka");
  EXPECT_EQ(keys[1]->source, "secrets:b");
  EXPECT_EQ(keys[2]->key, "kc");
  EXPECT_EQ(keys[3]->key, "ka");
  EXPECT_EQ(gate.most, 3);
  EXPECT_EQ(gate.calls, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

TEST(AtOnce, AtMostTheChildLimitAtOnce) {
  Gate gate;
  gate.expected = 2;  // never more than two may be inside
  auto lookups = fleet::shared_lookups({no_env(), gate.lookup({})}, 2);
  std::vector<fleet::KeyBinding> owned;
  for (int i = 0; i < 7; ++i) owned.push_back({"intl", std::nullopt, {"n" + std::to_string(i)}});
  std::vector<const fleet::KeyBinding*> bindings;
  for (const auto& b : owned) bindings.push_back(&b);
  auto keys = fleet::resolve_all(bindings, lookups);
  EXPECT_EQ(keys.size(), 7u);
  EXPECT_EQ(gate.most, 2);
  EXPECT_EQ(gate.calls.size(), 7u);
}

// A binding still stops at its first name that gives a key, and the
// variable still wins.
TEST(AtOnce, EachBindingKeepsItsOrder) {
  Gate gate;
  gate.expected = 1;
  auto env = [](const std::string& name) -> fleet::Looked {
    if (name == "SET") return std::string("from-env");
    return unexpected("$" + name + " is not set");
  };
  auto lookups = fleet::shared_lookups({env, gate.lookup({{"first", "k1"}, {"second", "k2"}})});
  const fleet::KeyBinding with_env{"intl", "SET", {"never"}}, fallback{"intl", "UNSET", {"gone", "first", "second"}};
  const fleet::KeyBinding* bindings[] = {&with_env, &fallback};
  auto keys = fleet::resolve_all(bindings, lookups);
  EXPECT_EQ(keys[0]->source, "env:SET");
  EXPECT_EQ(keys[1]->source, "secrets:first");
  EXPECT_EQ(gate.calls, (std::map<std::string, int>{{"gone", 1}, {"first", 1}}));
}

// An accounts file of thousands of bindings is resolved by a bounded pool:
// one thread a binding ran the process out of threads and memory maps. And
// bindings that only read variables make no thread at all.
TEST(AtOnce, ThousandsOfBindingsOnABoundedPool) {
  struct Seen {
    std::mutex lock;
    std::set<std::thread::id> threads;
    fleet::Lookup lookup(std::chrono::microseconds pause) {
      return [this, pause](const std::string& name) -> fleet::Looked {
        {
          std::lock_guard guard(lock);
          threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(pause);
        return "k-" + name;
      };
    }
  };
  for (const bool secrets : {true, false}) {
    SCOPED_TRACE(secrets ? "secrets names" : "variables");
    Seen seen;
    auto lookups = secrets ? fleet::shared_lookups({no_env(), seen.lookup(std::chrono::microseconds(200))})
                           : fleet::shared_lookups({seen.lookup(std::chrono::microseconds(0)), no_env()});
    std::vector<fleet::KeyBinding> bindings;
    for (int i = 0; i < 3000; ++i) {
      const std::string name = "N" + std::to_string(i);
      if (secrets) {
        bindings.push_back({"intl", std::nullopt, {name}});
      } else {
        bindings.push_back({"intl", name, {}});
      }
    }
    std::vector<const fleet::KeyBinding*> pointers;
    for (const auto& b : bindings) pointers.push_back(&b);
    auto keys = fleet::resolve_all(pointers, lookups);
    ASSERT_EQ(keys.size(), bindings.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(keys[i]) << i;
      EXPECT_EQ(keys[i]->key, "k-N" + std::to_string(i));
    }
    if (secrets) {
      EXPECT_LE(seen.threads.size(), fleet::MAX_RESOLVING_THREADS);
      EXPECT_GT(seen.threads.size(), 1u);
    } else {
      EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

}  // namespace

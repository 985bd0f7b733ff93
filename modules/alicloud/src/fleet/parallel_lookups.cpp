#include "fleet/parallel_lookups.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

namespace fleet {

namespace {

using Answer = Looked;

struct Shared {
  std::mutex lock;
  std::map<std::string, std::shared_future<Answer>> seen;
};

// The first asker of a name runs the lookup; later ones wait for its answer.
Lookup once_each(Lookup lookup, std::shared_ptr<std::counting_semaphore<>> slots) {
  auto shared = std::make_shared<Shared>();
  return [lookup = std::move(lookup), slots, shared](const std::string& name) -> Answer {
    std::promise<Answer> promise;
    std::shared_future<Answer> answer;
    {
      std::lock_guard guard(shared->lock);
      auto it = shared->seen.find(name);
      if (it != shared->seen.end()) {
        answer = it->second;
      } else {
        shared->seen.emplace(name, promise.get_future().share());
      }
    }
    if (answer.valid()) return answer.get();
    if (slots) slots->acquire();
    Answer value = lookup(name);
    if (slots) slots->release();
    promise.set_value(value);
    return value;
  };
}

}  // namespace

KeyLookups shared_lookups(KeyLookups base, std::size_t children) {
  auto slots = std::make_shared<std::counting_semaphore<>>(static_cast<std::ptrdiff_t>(children < 1 ? 1 : children));
  // The environment is read at once; only the secrets command costs a child.
  return {once_each(std::move(base.env), nullptr), once_each(std::move(base.secrets), std::move(slots))};
}

std::vector<KeyAnswer> resolve_all(std::span<const KeyBinding* const> bindings, const KeyLookups& lookups) {
  std::vector<KeyAnswer> keys(bindings.size(), KeyAnswer(unexpected(std::string())));
  // Each thread takes the next binding not yet taken. A thread that waits
  // for another's lookup of the same name waits for one that is running, so
  // the pool cannot stall.
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next++; i < bindings.size(); i = next++) keys[i] = resolve_key(*bindings[i], lookups);
  };
  {
    // Only the secrets command takes time; variables are read at once, so
    // bindings without secrets names are resolved here, with no thread made.
    const auto may_wait = static_cast<std::size_t>(std::count_if(
        bindings.begin(), bindings.end(), [](const KeyBinding* binding) { return !binding->secrets.empty(); }));
    const std::size_t helpers = may_wait > 1 ? std::min(may_wait, MAX_RESOLVING_THREADS) - 1 : 0;
    std::vector<std::jthread> workers;
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
      // Without another thread the bindings are resolved by fewer: later, not never.
      try {
        workers.emplace_back(drain);
      } catch (const std::system_error&) {
        break;
      }
    }
    drain();
  }  // every worker joined here
  return keys;
}

}  // namespace fleet

/*
 * Keeps one process-wide list of extension functions sorted by rank behind a mutex, and builds a
 * plugin group from fixed plugins followed by those extensions.
 */
#include "engine/default_plugins.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {

namespace {
struct Extension {
  int rank;
  DefaultPluginsExtension fn;
};
// Built on first use, so static initializers in other translation units can register whatever
// order they run in.
std::mutex& extensions_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Extension>& extensions() {
  static std::vector<Extension> list;
  return list;
}
}  // namespace

bool register_default_plugins(int rank, DefaultPluginsExtension fn) {
  std::lock_guard lock(extensions_mutex());
  auto& list = extensions();
  if (std::any_of(list.begin(), list.end(), [&](const Extension& e) { return e.fn == fn; })) return true;
  list.push_back({rank, fn});
  std::stable_sort(list.begin(), list.end(), [](const Extension& a, const Extension& b) { return a.rank < b.rank; });
  return true;
}

PluginGroup default_plugins() {
  PluginGroup g;
  g.add(TaskPoolPlugin{}).add(FrameCountPlugin{}).add(TimePlugin{}).add(TransformPlugin{}).add(VisibilityPlugin{});
  std::vector<Extension> list;
  {
    // The list is copied so that extensions run unlocked: one that registers another would
    // otherwise lock this non-recursive mutex twice.
    std::lock_guard lock(extensions_mutex());
    list = extensions();
  }
  for (auto& e : list) e.fn(g);
  return g;
}

}  // namespace engine

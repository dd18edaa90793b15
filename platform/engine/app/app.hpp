#pragma once
// The app: a main world with its schedules, plugins that register into it, and the runner.
//   App app; app.add_plugins(engine::default_plugins()).add_plugins(MyPlugin{});
//   app.add_systems(engine::Update, engine::chain(a, b).in_set<MySet>().after(c));
//   return app.run().code;
// Plugins are built when added; before the first frame the app waits for every plugin to be ready, then
// calls finish and cleanup on each in the order they were added. Frames run the startup schedules once,
// then the main schedule order (First ... Last). AppExit messages end the loop runner.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/observer.hpp"
#include "ecs/schedule.hpp"
#include "ecs/world.hpp"
#include "engine/app/sets.hpp"

namespace engine::inline app {

using ecs::chain;
using ecs::chain_sets;
using ecs::on_message;
using ecs::resource_changed;
using ecs::resource_exists;
using ecs::ScheduleLabel;
using ecs::set;
using ecs::SetConfigs;
using ecs::system;
using ecs::SystemConfigs;
using ecs::systems;

// Schedule labels of the main world.
inline const ScheduleLabel PreStartup = ScheduleLabel::custom("PreStartup");
inline const ScheduleLabel Startup = ScheduleLabel::custom("Startup");
inline const ScheduleLabel PostStartup = ScheduleLabel::custom("PostStartup");
inline const ScheduleLabel First = ScheduleLabel::custom("First");
inline const ScheduleLabel PreUpdate = ScheduleLabel::custom("PreUpdate");
inline const ScheduleLabel RunFixedMainLoop = ScheduleLabel::custom("RunFixedMainLoop");
inline const ScheduleLabel FixedUpdate = ScheduleLabel::custom("FixedUpdate");
inline const ScheduleLabel Update = ScheduleLabel::custom("Update");
inline const ScheduleLabel SpawnScene = ScheduleLabel::custom("SpawnScene");
inline const ScheduleLabel PostUpdate = ScheduleLabel::custom("PostUpdate");
inline const ScheduleLabel Last = ScheduleLabel::custom("Last");
// Labels of the render world (used from the render milestone on).
inline const ScheduleLabel ExtractSchedule = ScheduleLabel::custom("ExtractSchedule");
inline const ScheduleLabel RenderStartup = ScheduleLabel::custom("RenderStartup");
inline const ScheduleLabel Render = ScheduleLabel::custom("Render");

// The order in which a frame runs the main world's schedules.
struct MainScheduleOrder {
  std::vector<ScheduleLabel> labels{First, PreUpdate, RunFixedMainLoop, Update, SpawnScene, PostUpdate, Last};
  std::vector<ScheduleLabel> startup_labels{PreStartup, Startup, PostStartup};
  // Each inserts `label` next to `anchor`; false (nothing inserted) when the anchor is not in the order.
  bool insert_after(const ScheduleLabel& anchor, ScheduleLabel label);
  bool insert_before(const ScheduleLabel& anchor, ScheduleLabel label);
  bool insert_startup_after(const ScheduleLabel& anchor, ScheduleLabel label);
  bool insert_startup_before(const ScheduleLabel& anchor, ScheduleLabel label);
  bool contains(const ScheduleLabel& label) const;
};

struct AppExit {
  std::uint8_t code = 0;
  static AppExit success() { return {0}; }
  // A failure; code 0 is taken as 1 so that an error never reads as success.
  static AppExit error(std::uint8_t code = 1) { return {code == 0 ? std::uint8_t{1} : code}; }
  bool is_success() const { return code == 0; }
  bool is_error() const { return code != 0; }
  friend bool operator==(const AppExit&, const AppExit&) = default;
};

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void build(App&) = 0;
  virtual bool ready(App&) { return true; }
  virtual void finish(App&) {}
  virtual void cleanup(App&) {}
  virtual std::string_view name() const = 0;
  virtual bool is_unique() const { return true; }
};

// name() = Derived::kName, the full module path of the plugin type.
template <class Derived>
struct NamedPlugin : Plugin {
  std::string_view name() const override { return Derived::kName; }
};

template <class P>
concept PluginType = std::is_base_of_v<Plugin, std::remove_cvref_t<P>>;

class PluginGroup {
 public:
  struct Entry {
    std::string name;
    std::unique_ptr<Plugin> plugin;
    bool enabled = true;
  };
  PluginGroup() = default;
  PluginGroup(PluginGroup&&) = default;
  PluginGroup& operator=(PluginGroup&&) = default;

  // Appends; a plugin of the same name already in the group is taken out of its old place.
  template <PluginType P>
  PluginGroup& add(P p) & {
    auto e = entry(std::move(p));
    erase(e.name);
    entries_.push_back(std::move(e));
    return *this;
  }
  template <PluginType P>
  PluginGroup add(P p) && {
    return std::move(add(std::move(p)));
  }
  // Replaces the plugin of the same name in place; throws when the group has none.
  template <PluginType P>
  PluginGroup& set(P p) & {
    auto e = entry(std::move(p));
    auto i = find(e.name);
    if (i < 0) throw std::logic_error("plugin " + e.name + " is not in the group");
    e.enabled = entries_[i].enabled;
    entries_[i] = std::move(e);
    return *this;
  }
  template <PluginType P>
  PluginGroup set(P p) && {
    return std::move(set(std::move(p)));
  }
  template <PluginType After, PluginType P>
  PluginGroup& add_after(P p) & {
    return insert_near(std::string(After::kName), std::move(p), 1);
  }
  template <PluginType After, PluginType P>
  PluginGroup add_after(P p) && {
    return std::move(add_after<After>(std::move(p)));
  }
  template <PluginType Before, PluginType P>
  PluginGroup& add_before(P p) & {
    return insert_near(std::string(Before::kName), std::move(p), 0);
  }
  template <PluginType Before, PluginType P>
  PluginGroup add_before(P p) && {
    return std::move(add_before<Before>(std::move(p)));
  }
  template <PluginType P>
  PluginGroup& disable() & {
    auto i = find(P::kName);
    if (i < 0) throw std::logic_error("plugin " + std::string(P::kName) + " is not in the group");
    entries_[i].enabled = false;
    return *this;
  }
  template <PluginType P>
  PluginGroup disable() && {
    return std::move(disable<P>());
  }
  template <PluginType P>
  bool contains() const {
    return find(P::kName) >= 0;
  }
  template <PluginType P>
  bool enabled() const {
    auto i = find(P::kName);
    return i >= 0 && entries_[i].enabled;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : entries_) out.push_back(e.name);
    return out;
  }
  std::vector<Entry> take() && { return std::move(entries_); }

 private:
  template <class P>
  static Entry entry(P p) {
    auto up = std::make_unique<P>(std::move(p));
    std::string n(up->name());
    return Entry{std::move(n), std::move(up), true};
  }
  int find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].name == name) return static_cast<int>(i);
    return -1;
  }
  void erase(std::string_view name) {
    auto i = find(name);
    if (i >= 0) entries_.erase(entries_.begin() + i);
  }
  template <class P>
  PluginGroup& insert_near(const std::string& anchor, P p, int offset) {
    auto e = entry(std::move(p));
    erase(e.name);
    auto i = find(anchor);
    if (i < 0) throw std::logic_error("plugin " + anchor + " is not in the group");
    entries_.insert(entries_.begin() + i + offset, std::move(e));
    return *this;
  }
  std::vector<Entry> entries_;
};

// A world with its own update, beside the main one (the render world). Each frame, after the main
// schedules, the app calls extract (which may read the main world) and then update.
class SubApp {
 public:
  SubApp() = default;
  ecs::World& world() { return *world_; }
  void set_update_schedule(ScheduleLabel l) { update_schedule_ = std::move(l); }
  void set_extract(std::function<void(ecs::World& main, ecs::World& sub)> fn) { extract_ = std::move(fn); }
  void extract(ecs::World& main) {
    if (extract_) extract_(main, *world_);
  }
  void update() {
    if (update_schedule_) world_->try_run_schedule(*update_schedule_);
    world_->clear_trackers();
  }

 private:
  std::unique_ptr<ecs::World> world_ = std::make_unique<ecs::World>();
  std::optional<ScheduleLabel> update_schedule_;
  std::function<void(ecs::World& main, ecs::World& sub)> extract_;
};

enum class PluginsState { Adding, Ready, Finished, Cleaned };

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class... P>
  requires(sizeof...(P) > 0) App& add_plugins(P&&... plugins) {
    (add_one(std::forward<P>(plugins)), ...);
    return *this;
  }
  template <PluginType P>
  bool is_plugin_added() const {
    return is_plugin_added(P::kName);
  }
  bool is_plugin_added(std::string_view name) const;
  std::vector<std::string> plugin_names() const;

  App& add_systems(const ScheduleLabel& schedule, SystemConfigs configs);
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, SystemConfigs>) App& add_systems(const ScheduleLabel& schedule,
                                                                                    F&& fn) {
    return add_systems(schedule, ecs::system(std::forward<F>(fn)));
  }
  App& configure_sets(const ScheduleLabel& schedule, SetConfigs configs);
  App& init_schedule(const ScheduleLabel& schedule);

  template <class T>
  App& insert_resource(T value) {
    world().insert_resource(std::move(value));
    return *this;
  }
  template <class T>
  App& init_resource() {
    world().init_resource<T>();
    return *this;
  }
  template <class T>
  App& insert_non_send_resource(T value) {
    world().insert_non_send_resource(std::move(value));
    return *this;
  }
  template <class T>
  App& init_non_send_resource() {
    world().init_non_send_resource<T>();
    return *this;
  }
  template <class M>
  App& add_message() {
    world().add_message<M>();
    return *this;
  }
  template <class F>
  App& add_observer(F&& fn) {
    world().add_observer(std::forward<F>(fn));
    return *this;
  }
  App& set_runner(std::function<AppExit(App&)> runner);

  ecs::World& world() { return main_.world(); }
  SubApp& main() { return main_; }
  SubApp* render_app() { return render_.get(); }
  void insert_render_app(std::unique_ptr<SubApp> app) { render_ = std::move(app); }

  PluginsState plugins_state();
  void finish();
  void cleanup();
  // One frame: startup schedules on the first call, then the main schedule order. Finishes the plugins
  // first when that has not happened and they are all ready.
  void update();
  // The first AppExit written since the last check that is an error, else success; none when none.
  std::optional<AppExit> should_exit();
  // Waits for the plugins, finishes them and hands the app to the runner.
  AppExit run();

 private:
  template <PluginType P>
  void add_one(P&& p) {
    using D = std::remove_cvref_t<P>;
    add_boxed(std::make_unique<D>(std::forward<P>(p)));
  }
  void add_one(PluginGroup&& group);
  void add_one(PluginGroup& group) { add_one(std::move(group)); }
  void add_boxed(std::unique_ptr<Plugin> plugin);

  SubApp main_;
  std::unique_ptr<SubApp> render_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::string> names_;
  int building_ = 0;
  PluginsState state_ = PluginsState::Adding;
  bool started_ = false;
  std::function<AppExit(App&)> runner_;
  ecs::MessageCursor<AppExit> exit_cursor_;
};

// Runners.
AppExit run_once(App& app);
AppExit run_loop(App& app);  // updates until an AppExit message is written

}  // namespace engine::inline app

/*
 * Takes an app from plugin registration through its frames to an exit code. Plugins are built as
 * they are added, polled until they all report ready, then finished and cleaned up, with state_
 * recording the phase reached. update() runs one frame on the main world and then on the render
 * world when there is one, and should_exit() tells the runner whether to stop. An update() called
 * without run() completes the plugin steps itself once they are ready.
 */
#include "engine/app/app.hpp"

#include <algorithm>
#include <thread>

namespace engine::inline app {

namespace {
// The offset is added to the first match: with {First, Update} and anchor First, 0 puts the label
// at index 0 and 1 puts it at index 1. A label already in the list is not detected and ends up
// listed twice.
bool insert_at(std::vector<ScheduleLabel>& list, const ScheduleLabel& anchor, ScheduleLabel label, int offset) {
  auto it = std::find(list.begin(), list.end(), anchor);
  if (it == list.end()) return false;
  list.insert(it + offset, std::move(label));
  return true;
}
}  // namespace

bool MainScheduleOrder::insert_after(const ScheduleLabel& anchor, ScheduleLabel label) {
  return insert_at(labels, anchor, std::move(label), 1);
}
bool MainScheduleOrder::insert_before(const ScheduleLabel& anchor, ScheduleLabel label) {
  return insert_at(labels, anchor, std::move(label), 0);
}
bool MainScheduleOrder::insert_startup_after(const ScheduleLabel& anchor, ScheduleLabel label) {
  return insert_at(startup_labels, anchor, std::move(label), 1);
}
bool MainScheduleOrder::insert_startup_before(const ScheduleLabel& anchor, ScheduleLabel label) {
  return insert_at(startup_labels, anchor, std::move(label), 0);
}
bool MainScheduleOrder::contains(const ScheduleLabel& label) const {
  return std::find(labels.begin(), labels.end(), label) != labels.end() ||
         std::find(startup_labels.begin(), startup_labels.end(), label) != startup_labels.end();
}

App::App() : runner_(run_loop) {
  auto& w = world();
  w.insert_resource(MainScheduleOrder{});
  w.add_message<AppExit>();
  // Message queues turn over at the start of every frame.
  add_systems(First, ecs::system([](ecs::World& world) { world.update_messages(); }, "engine::app::message_update"));
  for (auto& l : {PreStartup, Startup, PostStartup, First, PreUpdate, RunFixedMainLoop, FixedUpdate, Update, SpawnScene,
                  PostUpdate, Last})
    init_schedule(l);
}

App::~App() = default;

void App::add_boxed(std::unique_ptr<Plugin> plugin) {
  std::string name(plugin->name());
  if (plugin->is_unique() && is_plugin_added(name)) throw std::logic_error("plugin already added: " + name);
  if (state_ == PluginsState::Cleaned) throw std::logic_error("plugin added after the app was finished: " + name);
  // Recorded before build, so a unique plugin added again from inside its own build is rejected
  // instead of recursing.
  names_.push_back(name);
  // build may add further plugins and reallocate plugins_; the raw pointer stays valid because
  // only the owning pointers move.
  Plugin* p = plugin.get();
  plugins_.push_back(std::move(plugin));
  ++building_;
  p->build(*this);
  --building_;
}

void App::add_one(PluginGroup&& group) {
  for (auto& e : std::move(group).take())
    if (e.enabled) add_boxed(std::move(e.plugin));
}

bool App::is_plugin_added(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}
std::vector<std::string> App::plugin_names() const { return names_; }

App& App::add_systems(const ScheduleLabel& schedule, SystemConfigs configs) {
  world().schedules().entry(schedule).add_systems(std::move(configs));
  return *this;
}
App& App::configure_sets(const ScheduleLabel& schedule, SetConfigs configs) {
  world().schedules().entry(schedule).configure_sets(std::move(configs));
  return *this;
}
App& App::init_schedule(const ScheduleLabel& schedule) {
  world().schedules().entry(schedule);
  return *this;
}
App& App::set_runner(std::function<AppExit(App&)> runner) {
  runner_ = std::move(runner);
  return *this;
}

PluginsState App::plugins_state() {
  if (state_ == PluginsState::Adding || state_ == PluginsState::Ready) {
    bool ready = true;
    // ready() stands left of && so that each plugin is polled on every pass, even after one has
    // answered false.
    for (auto& p : plugins_) ready = p->ready(*this) && ready;
    state_ = ready ? PluginsState::Ready : PluginsState::Adding;
  }
  return state_;
}

void App::finish() {
  if (state_ == PluginsState::Finished || state_ == PluginsState::Cleaned) return;
  // Plugins added by a finish step are built and finished too.
  for (std::size_t i = 0; i < plugins_.size(); ++i) plugins_[i]->finish(*this);
  state_ = PluginsState::Finished;
}

void App::cleanup() {
  if (state_ == PluginsState::Cleaned) return;
  finish();
  for (std::size_t i = 0; i < plugins_.size(); ++i) plugins_[i]->cleanup(*this);
  state_ = PluginsState::Cleaned;
}

void App::update() {
  if (state_ != PluginsState::Cleaned && plugins_state() == PluginsState::Ready) {
    finish();
    cleanup();
  }
  auto& w = world();
  if (!started_) {
    started_ = true;
    // A copy, so that a system editing the order while it runs does not invalidate this loop.
    const auto order = w.resource<MainScheduleOrder>().startup_labels;
    for (auto& l : order) w.try_run_schedule(l);
  }
  // Read after the startup schedules, so labels they insert already count in the first frame;
  // edits made during the loop wait for the next one.
  const auto order = w.resource<MainScheduleOrder>().labels;
  for (auto& l : order) w.try_run_schedule(l);
  w.clear_trackers();
  w.maybe_check_change_ticks();
  if (render_) {
    render_->extract(w);
    render_->update();
  }
}

std::optional<AppExit> App::should_exit() {
  auto* q = world().get_resource<ecs::Messages<AppExit>>();
  if (!q) return std::nullopt;
  std::optional<AppExit> out;
  for (auto* m : exit_cursor_.read(*q)) {
    // The first message is kept unless it is a success and an error follows: success, error(3),
    // error(5) yields error(3).
    if (!out || (out->is_success() && m->is_error())) out = *m;
  }
  return out;
}

AppExit App::run() {
  while (plugins_state() == PluginsState::Adding) std::this_thread::yield();
  finish();
  cleanup();
  // Held in a local so that a set_runner call made during the run cannot destroy it; a second
  // run() gets run_once unless a new runner was set.
  auto runner = std::move(runner_);
  runner_ = run_once;
  return runner(*this);
}

AppExit run_once(App& app) {
  app.update();
  return app.should_exit().value_or(AppExit::success());
}

AppExit run_loop(App& app) {
  for (;;) {
    app.update();
    if (auto exit = app.should_exit()) return *exit;
  }
}

}  // namespace engine::inline app

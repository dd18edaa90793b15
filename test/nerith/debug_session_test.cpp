// The time-travel session: capture and eviction, restore and stepping, the way back to live play, the
// external-state hook and the input log; and a scripted 200-tick run scrubbed back and replayed.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture_world.hpp"
#include "nerith_debug/debug_session.hpp"
#include "nerith_debug/input_log.hpp"
#include "nerith_host/context.hpp"

namespace {

using namespace nerith_debug;
using nerith_api::ReplayEvent;
using nerith_api::ReplayEventKind;
using nerith_host::FixtureCheckpoint;
using nerith_host::kFixtureRuntimeKey;
using nerith_host::runtime_resource;
using nerith_test::checkpoint_bytes;
using nerith_test::make_runtime;

// Stores a snapshot every `every` ticks and remembers each restore it is handed.
struct FakeHookLog {
  std::vector<std::uint64_t> captured;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::vector<std::uint8_t>>> restored;
  // While this is set, restore fails with the text and logs nothing, so a refused restore cannot
  // be mistaken for one that ran.
  std::optional<std::string> fail_restore;
};

// The session takes ownership of the hook, so the log lives in the test, where it can be read and
// changed while the session runs. The log is held by reference and must stay alive as long as the
// hook is used.
class FakeHook : public ExternalStateHook {
 public:
  FakeHook(FakeHookLog& log, std::uint64_t every) : log_(log), every_(every) {}
  std::optional<std::vector<std::uint8_t>> capture(std::uint64_t tick) override {
    // Answering nullopt means that this tick has no snapshot, and a later restore falls back to an
    // older one. every_ must not be zero because of the remainder; tick 0 gives a snapshot with
    // every valid interval.
    if (tick % every_ != 0) return std::nullopt;
    log_.captured.push_back(tick);
    // The first byte is the tick, so a test can tell which snapshot came back: tick 40 gives 40,
    // 0xAB. Only the low 8 bits fit, which is enough for ticks up to 255.
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(tick), 0xAB};
  }
  std::expected<void, std::string> restore(std::uint64_t snapshot_tick, std::uint64_t target_tick,
                                           const std::vector<std::uint8_t>& bytes) override {
    if (log_.fail_restore) return std::unexpected(*log_.fail_restore);
    log_.restored.emplace_back(snapshot_tick, target_tick, bytes);
    return {};
  }

 private:
  FakeHookLog& log_;
  std::uint64_t every_;
};

// Registers the built-in components before it creates the root entity that the sessions are
// configured with. It must be called inside rt.run, since the entity goes into the current world.
std::uint64_t make_root() {
  nerith_api::register_builtin_components();
  nerith_api::EntityDescription d;
  d.name = "root";
  return nerith_api::entity_create(d).entity;
}

// Moves the fixture clock without running any system, so a test can jump to the tick it wants
// recorded. Captures without a tick argument take their tick from here.
void set_tick(std::uint64_t t) { runtime_resource(kFixtureRuntimeKey)->tick = t; }

// The parameters come in another order than the fields: the capture interval is the last argument
// here but the second field of DebugSessionConfig. Mixing up interval and capacity still compiles,
// as both are std::uint64_t.
DebugSessionConfig config(std::uint64_t root, std::uint64_t capacity = 100, bool delta = false,
                          std::uint64_t every = 1) {
  return DebugSessionConfig{root, every, capacity, delta};
}

TEST(DebugSession, NewSessionAndCaptureBasics) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t root = make_root();
    DebugSession s(config(root));
    DebugStatus st = s.status_snapshot();
    EXPECT_EQ(st.status, "Idle");
    EXPECT_FALSE(st.range);
    EXPECT_FALSE(st.current_checkpoint);
    EXPECT_FALSE(st.scrub);
    EXPECT_FALSE(st.paused);

    set_tick(3);
    ASSERT_TRUE(s.capture_checkpoint());
    // This event tells the two captures at tick 3 apart: the surviving checkpoint must hold it,
    // which the first one could not.
    nerith_api::push_channel_event(ReplayEventKind::Custom, std::nullopt, "x");
    ASSERT_TRUE(s.capture_checkpoint());  // same tick: replaces
    ASSERT_EQ(s.timeline().checkpoints.size(), 1u);
    EXPECT_EQ(s.timeline().checkpoints[0].events.size(), 1u);  // the newer one
    EXPECT_EQ(s.status(), "Captured checkpoint at tick 3");
    EXPECT_EQ(s.current_checkpoint(), 0u);

    DebugSession one(config(root, 0));
    for (std::uint64_t t : {1, 2, 3}) {
      set_tick(t);
      one.capture_if_due();
    }
    EXPECT_EQ(one.timeline().checkpoints.size(), 1u);  // capacity 0 keeps one
    EXPECT_EQ(one.timeline().checkpoints[0].header.tick, 3u);

    DebugSession every3(config(root, 10, false, 3));
    for (std::uint64_t t = 1; t <= 7; ++t) {
      set_tick(t);
      every3.capture_if_due();
    }
    EXPECT_EQ(every3.status_snapshot().checkpoint_ticks, (std::vector<std::uint64_t>{3, 6}));
  }));
}

TEST(DebugSession, DeltaEventsAndRngCarryOverOnEviction) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t root = make_root();
    DebugSession s(config(root, 2, true));
    FakeHookLog hook_log;
    s.set_external_hook(std::make_unique<FakeHook>(hook_log, 1));
    set_tick(10);
    nerith_api::push_channel_event(ReplayEventKind::Rng, std::nullopt, "action=seed;seed=5");
    const FixtureCheckpoint first = s.push_checkpoint(10);
    // The header sequence is what splits the log between checkpoints. The next event also has tick
    // 10, so comparing ticks alone would count it with the first checkpoint and lose it from the
    // second.
    const std::uint64_t seq10 = first.header.sequence;
    nerith_api::push_channel_event(ReplayEventKind::Custom, std::nullopt, "after");  // tick 10, later sequence
    set_tick(12);
    const FixtureCheckpoint second = s.push_checkpoint(12);
    ASSERT_EQ(second.events.size(), 1u);  // only what came after the tick-10 checkpoint
    EXPECT_EQ(second.events[0].tick, 10u);
    EXPECT_GT(second.events[0].sequence, seq10);
    EXPECT_EQ(second.header.event_count, 1u);

    // Evicting tick 10 carries its Rng event to the front of the new oldest checkpoint, once.
    set_tick(14);
    // The third checkpoint exceeds the capacity of 2, so tick 10 goes. The checkpoint at 12 then
    // holds the carried Rng event and its own Custom event, and its header count rises from 1 to
    // 2.
    s.push_checkpoint(14);
    ASSERT_EQ(s.timeline().checkpoints.size(), 2u);
    const FixtureCheckpoint* oldest = nerith_host::oldest_checkpoint(s.timeline());
    EXPECT_EQ(oldest->header.tick, 12u);
    ASSERT_EQ(oldest->events.size(), 2u);
    EXPECT_EQ(oldest->events[0].kind, ReplayEventKind::Rng);
    EXPECT_EQ(oldest->header.event_count, 2u);
    EXPECT_FALSE(s.external_snapshots().contains(10));
    EXPECT_TRUE(s.external_snapshots().contains(12));
    set_tick(16);
    // Evicting tick 12 carries only its Rng event on; the Custom event goes with the checkpoint.
    s.push_checkpoint(16);
    oldest = nerith_host::oldest_checkpoint(s.timeline());
    EXPECT_EQ(oldest->header.tick, 14u);
    EXPECT_EQ(oldest->events.size(), 1u);  // the carried Rng event, not twice
    EXPECT_EQ(oldest->events[0].kind, ReplayEventKind::Rng);
    // The live log keeps the events after the oldest checkpoint plus that Rng event.
    const auto log = nerith_api::event_log_snapshot();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ReplayEventKind::Rng);
    EXPECT_LE(runtime_resource(kFixtureRuntimeKey)->headers.size(), 2u);
  }));
}

TEST(DebugSession, RestoreStepAndReturn) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t root = make_root();
    DebugSession s(config(root));
    FakeHookLog hook_log;
    s.set_external_hook(std::make_unique<FakeHook>(hook_log, 20));
    EXPECT_EQ(s.restore_tick(3).error(), "no checkpoints recorded");
    EXPECT_EQ(s.last_error(), "no checkpoints recorded");
    for (std::uint64_t t = 10; t <= 60; ++t) {
      set_tick(t);
      s.capture_if_due();
    }
    EXPECT_EQ(hook_log.captured, (std::vector<std::uint64_t>{20, 40, 60}));
    EXPECT_EQ(s.checkpoint_range(), (std::pair<std::uint64_t, std::uint64_t>{10, 60}));

    // A refused restore sets last_error but leaves scrub and status as they were, so the session
    // stays live.
    EXPECT_EQ(s.restore_tick(5).error(), "tick 5 is before the oldest checkpoint (10)");
    EXPECT_EQ(s.last_error(), "tick 5 is before the oldest checkpoint (10)");
    EXPECT_FALSE(s.scrub());
    EXPECT_EQ(s.status(), "Captured checkpoint at tick 60");

    auto r = s.seek_to_tick(57);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target_tick, 57u);
    EXPECT_EQ(s.scrub(), 57u);
    EXPECT_FALSE(s.last_error());
    EXPECT_EQ(s.status(), "Restored tick 57 from checkpoint 57; replayed 0 events");
    ASSERT_EQ(hook_log.restored.size(), 1u);
    // The newest snapshot not after the target is used: for 57 that is 40, since 60 lies beyond
    // it. The hook gets both ticks and so knows that 17 lie between them.
    EXPECT_EQ(std::get<0>(hook_log.restored[0]), 40u);
    EXPECT_EQ(std::get<1>(hook_log.restored[0]), 57u);
    EXPECT_EQ(std::get<2>(hook_log.restored[0]), (std::vector<std::uint8_t>{40, 0xAB}));
    EXPECT_EQ(s.step_back_ticks(7)->target_tick, 50u);
    // Both step directions have to clamp, because the plain unsigned sums would wrap: 50 minus
    // 1000 gives a huge tick, and 10 plus the largest std::uint64_t gives 9, which is before the
    // oldest checkpoint.
    EXPECT_EQ(s.step_back_ticks(1000)->target_tick, 10u);  // lands on the oldest checkpoint
    EXPECT_EQ(s.step_forward_ticks(~std::uint64_t{0})->target_tick, 60u);
    EXPECT_EQ(s.status(), "Restored tick 60 from checkpoint 60; replayed 0 events");
    EXPECT_EQ(s.restore_tick(1000)->target_tick, 60u);  // past the end: the newest recorded tick
    EXPECT_EQ(s.scrub(), 60u);

    // The hook shares this log, so setting the text here makes its next restore fail. The failed
    // seek must keep scrub at 60, the last tick that was restored.
    hook_log.fail_restore = "core refused";
    EXPECT_EQ(s.seek_to_tick(45).error(), "core refused");
    EXPECT_EQ(s.scrub(), 60u);
    EXPECT_EQ(s.last_error(), "core refused");
    hook_log.fail_restore.reset();

    EXPECT_EQ(s.capture_checkpoint().error(), "cannot capture while scrubbing; call resume_live first");
    const std::size_t count = s.timeline().checkpoints.size();
    set_tick(61);
    // capture_if_due stays silent while scrubbing where capture_checkpoint returns an error;
    // neither adds a checkpoint, even though tick 61 is due.
    s.capture_if_due();
    EXPECT_EQ(s.timeline().checkpoints.size(), count);
    s.set_paused(true);
    EXPECT_EQ(s.status(), "Paused");
    EXPECT_EQ(s.scrub(), 60u);
    EXPECT_TRUE(s.status_snapshot().paused);

    ASSERT_TRUE(s.seek_to_tick(30));
    // return_to_live goes back to the newest recorded tick and keeps the checkpoints, whereas
    // resume_live after a seek cuts off those behind the scrubbed tick. Outside a scrub neither
    // changes the timeline.
    ASSERT_TRUE(s.return_to_live());
    EXPECT_FALSE(s.scrub());
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 60u);
    EXPECT_EQ(s.timeline().checkpoints.size(), count);  // everything kept
    ASSERT_TRUE(s.return_to_live());                    // live: nothing changes
    s.resume_live();
    EXPECT_EQ(s.timeline().checkpoints.size(), count);
  }));
}

TEST(DebugSession, ResumeLiveDiscardsTheRecordedFuture) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t root = make_root();
    DebugSession s(config(root));
    FakeHookLog hook_log;
    // Snapshots fall on 5, 10, 15 and 20, so after resuming at 8 the last one left must be 5.
    s.set_external_hook(std::make_unique<FakeHook>(hook_log, 5));
    for (std::uint64_t t = 1; t <= 20; ++t) {
      set_tick(t);
      nerith_api::push_channel_event(ReplayEventKind::Custom, std::nullopt, "e");
      s.capture_if_due();
    }
    ASSERT_TRUE(s.seek_to_tick(8));
    s.resume_live();
    EXPECT_FALSE(s.scrub());
    EXPECT_EQ(s.status(), "Resumed live at tick 8");
    EXPECT_EQ(s.status_snapshot().checkpoint_ticks.back(), 8u);
    EXPECT_EQ(s.timeline().checkpoints.size(), 8u);
    EXPECT_EQ(s.external_snapshots().rbegin()->first, 5u);
    // Events after the resume point go as well; otherwise a later replay would mix the abandoned
    // future into the new one.
    for (const ReplayEvent& ev : nerith_api::event_log_snapshot()) EXPECT_LE(ev.tick, 8u);
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 8u);
    EXPECT_EQ(s.current_checkpoint(), nerith_host::newest_checkpoint_index(s.timeline()));
    set_tick(9);
    ASSERT_TRUE(s.capture_checkpoint());
    EXPECT_EQ(s.status_snapshot().checkpoint_ticks.back(), 9u);
  }));
}

// Handlers are registered as plain function pointers, which cannot capture, so the frames land in
// this global. It lasts from one test to the next, so a test that counts frames clears it first.
std::vector<InputFrame> g_frames;
std::expected<void, std::string> keep_frame(const InputFrame& f) {
  g_frames.push_back(f);
  return {};
}
std::expected<void, std::string> refuse_frame(const InputFrame&) { return std::unexpected(std::string("bad frame")); }

TEST(InputLog, EncodingDecodingAndHandlers) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    // kind and channel are keys the encoding writes itself, so frame fields with those names are
    // left out. The space in the channel calls for quotes.
    InputFrame f{"a b", {{"x", "1"}, {"kind", "no"}, {"channel", "no"}}};
    EXPECT_EQ(encode_input_frame(f), "kind=frame;channel=\"a b\";x=1");
    // A semicolon separates the fields in the payload, so this text checks that a value containing
    // one comes back whole.
    const std::uint64_t seq = record_input_event(InputFrame{"sk.input", {{"px", "3"}, {"text", "a;b"}}}, std::nullopt);
    const ReplayEvent recorded = nerith_api::event_log_snapshot().back();
    EXPECT_EQ(recorded.sequence, seq);
    EXPECT_EQ(recorded.kind, ReplayEventKind::Input);
    const auto decoded = decode_input_frame(recorded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (InputFrame{"sk.input", {{"px", "3"}, {"text", "a;b"}}}));

    auto ev = [](ReplayEventKind k, std::string text) {
      ReplayEvent e;
      e.kind = k;
      e.payload.assign(text.begin(), text.end());
      return e;
    };
    EXPECT_FALSE(decode_input_frame(ev(ReplayEventKind::Input, "kind=move;channel=x")));
    EXPECT_FALSE(decode_input_frame(ev(ReplayEventKind::Input, "kind=frame")));
    EXPECT_FALSE(decode_input_frame(ev(ReplayEventKind::Custom, "kind=frame;channel=x")));
    EXPECT_FALSE(decode_input_frame(ev(ReplayEventKind::Input, "kind=frame;channel=\xff")));
    EXPECT_EQ(replay_input_event(recorded), false);  // no handler for the channel

    g_frames.clear();
    register_input_handler("sk.input", &refuse_frame);
    register_input_handler("sk.input", &keep_frame);  // replaces
    install_input_recorder();
    // Two registrations and an explicit install still leave one replay handler, so the event below
    // reaches keep_frame once.
    EXPECT_EQ(runtime_resource(nerith_api::kReplayHandlersKey)->handlers.size(), 1u);
    EXPECT_EQ(nerith_api::apply_replay_event(recorded), true);  // through the custom handler list
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0].fields.at("text"), "a;b");
    register_input_handler("sk.input", &refuse_frame);
    EXPECT_EQ(nerith_api::apply_replay_event(recorded).error(), "bad frame");
  }));
}

std::optional<InputFrame> no_event(const InputFrame&) { return std::nullopt; }
// Works on a copy and adds a field, so a test can see that this decoder was the one that ran.
std::optional<InputFrame> tagged(const InputFrame& f) {
  InputFrame out = f;
  out.fields["decoded"] = "1";
  return out;
}

TEST(InputLog, DecodersReplaceEachOtherAndMayAnswerNoEvent) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    record_input_event(InputFrame{"sk.input", {{"px", "3"}}}, std::nullopt);
    const ReplayEvent recorded = nerith_api::event_log_snapshot().back();
    ASSERT_TRUE(decode_recorded_input(recorded)) << "no decoder: the payload itself";
    register_input_decoder("sk.input", &no_event);
    register_input_decoder("sk.input", &tagged);  // replaces
    EXPECT_EQ(runtime_resource(kInputDecoderRegistryKey)->decoders.size(), 1u);
    EXPECT_EQ(runtime_resource(nerith_api::kReplayHandlersKey)->handlers.size(), 1u) << "the recorder is installed";
    const auto decoded = decode_recorded_input(recorded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->fields.at("decoded"), "1");

    g_frames.clear();
    register_input_handler("sk.input", &keep_frame);
    register_input_decoder("sk.input", &no_event);
    EXPECT_FALSE(decode_recorded_input(recorded));
    EXPECT_EQ(replay_input_event(recorded), false) << "a decoder that answers no event replays nothing";
    EXPECT_TRUE(g_frames.empty());
  }));
}

TEST(InputLog, PendingFramesAreReplayedUpToTheCurrentTick) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    const std::uint64_t root = make_root();
    register_input_handler("sk.input", &keep_frame);
    DebugSession s(config(root, 10, true, 0));
    set_tick(10);
    ASSERT_TRUE(s.capture_checkpoint());
    for (std::uint64_t t = 11; t <= 12; ++t) {
      set_tick(t);
      record_input_event(InputFrame{"sk.input", {{"px", std::to_string(t)}}}, std::nullopt);
    }
    g_frames.clear();
    auto r = s.restore_tick(12);  // between the newest checkpoint and the current tick
    ASSERT_TRUE(r) << r.error();
    // Tick 12 has no checkpoint of its own, so the restore starts at 10 and plays the two later
    // frames from the live log through keep_frame.
    EXPECT_EQ(r->checkpoint_tick, 10u);
    EXPECT_EQ(r->replayed_events, 2u);
    ASSERT_EQ(g_frames.size(), 2u);
    EXPECT_EQ(g_frames[1].fields.at("px"), "12");
    EXPECT_EQ(s.status(), "Restored tick 12 from checkpoint 10; replayed 2 events");
  }));
}

// The scripted run: movers under the root take the directional input into their velocity and their
// velocity into their position every tick; the script creates and deletes movers and draws from a
// generator on some ticks, all through recorded events.
struct Script {
  std::uint64_t root = 0, position = 0, velocity = 0;
};
// The scope resolver is a plain function and the mover system captures nothing, so both read the
// ids from this global. They stay 0 until the test fills them in, which has to happen before the
// first tick.
Script g_script;

std::uint64_t script_scope() { return g_script.root; }

void add_mover_system(nerith_host::RuntimeContext& rt) {
  rt.world->add_system([](ecs::raw::World& w, float) {
    const std::uint64_t dir = w.lookup("DirectionalInput");
    // DirectionalInput lives on its own component entity, so its id is both owner and component.
    // The loop reads through d directly, so the component must be in place before the first tick.
    const auto* d = static_cast<const float*>(w.get(dir, dir));
    for (std::uint64_t e : w.children(g_script.root)) {
      auto* v = static_cast<float*>(w.get_mut(e, g_script.velocity));
      auto* p = static_cast<std::int32_t*>(w.get_mut(e, g_script.position));
      if (v == nullptr || p == nullptr) continue;
      v[0] += d[0];
      v[1] += d[1];
      // The cast drops the fraction towards zero: a velocity of 0.25 moves 2 units, and -0.25
      // moves -2.
      p[0] += static_cast<std::int32_t>(v[0] * 10.0f);
      p[1] += static_cast<std::int32_t>(v[1] * 10.0f);
    }
  });
}

void spawn_mover(int i) {
  nerith_api::EntityDescription d;
  d.name = "mover" + std::to_string(i);
  // Asks for the scope that script_scope supplies, which puts the mover among the children of the
  // root, where the system looks for it.
  d.scope = true;
  d.components = std::vector<std::uint64_t>{g_script.position, g_script.velocity};
  nerith_api::entity_create(d);
}

// One scripted tick before the runtime steps: input, and on some ticks a spawn, a deletion or a draw.
void script_before_step(std::uint64_t next_tick) {
  // next_tick is the tick about to be computed, while the fixture clock still shows the one
  // before, so the events below are logged under next_tick - 1.
  const int t = static_cast<int>(next_tick);
  // dx lies between -100 and 99 and dy between 0 and 6, fixed by the tick alone: tick 10 gives 370
  // % 200 - 100 = 70 and dy 3.
  const std::string move = "kind=move;dx=" + std::to_string((t * 37) % 200 - 100) + ";dy=" + std::to_string(t % 7);
  nerith_api::push_channel_event(ReplayEventKind::Input, std::nullopt, move);
  // The logged text is also applied through the replay path, so the live run and a restore act on
  // the same bytes in the same way.
  ReplayEvent live;
  live.kind = ReplayEventKind::Input;
  live.payload.assign(move.begin(), move.end());
  (void)nerith_api::apply_replay_event(live);
  record_input_event(InputFrame{"sk.input", {{"px", std::to_string(t)}}}, std::nullopt);
  if (t % 25 == 0) spawn_mover(t);
  // Tick 200 is a multiple of 25 and of 40, so the spawn comes first and the deletion then picks
  // from a list that includes the new mover. Another order could change the recorded bytes.
  if (t % 40 == 0) {
    const auto children = nerith_host::current_world().children(g_script.root);
    if (!children.empty()) nerith_api::entity_delete(children.front());
  }
  if (t % 9 == 0) {
    const std::string draw = "action=draw;state=" + std::to_string(t * 11);
    nerith_api::push_channel_event(ReplayEventKind::Rng, std::nullopt, draw);
    ReplayEvent applied;
    applied.kind = ReplayEventKind::Rng;
    applied.payload.assign(draw.begin(), draw.end());
    (void)nerith_api::apply_replay_event(applied);
  }
}

TEST(DebugSession, ScrubbedRunMatchesTheFirstRunByteForByte) {
  auto rt = make_runtime();
  add_mover_system(rt);
  std::map<std::uint64_t, std::vector<std::uint8_t>> first;
  std::map<std::uint64_t, nerith_api::RngReplayState> first_rng;
  std::unique_ptr<DebugSession> session;
  FakeHookLog hook_log;
  ASSERT_TRUE(rt.run([&] {
    g_script.root = make_root();
    g_script.position = nerith_api::component_by_name("Position");
    g_script.velocity = nerith_api::component_by_name("Velocity");
    nerith_api::set_scope_resolver(&script_scope);
    register_input_handler("sk.input", &keep_frame);
    for (int i = 0; i < 5; ++i) spawn_mover(i);
    // The capacity of 2400 is far above the 201 checkpoints taken, so nothing is evicted and the
    // delta events stay complete.
    session = std::make_unique<DebugSession>(DebugSessionConfig{g_script.root, 1, 2400, true});
    session->set_external_hook(std::make_unique<FakeHook>(hook_log, 20));
    session->capture_checkpoint();
  }));
  // Plays the script until the fixture clock reaches the given tick. Each round scripts and notes
  // the generator state, steps the runtime, then captures and stores the newest checkpoint's
  // bytes. The state is keyed by tick and the bytes by tick + 1, so a run from 0 to 200 fills
  // rng_out for 0 to 199 and out for 1 to 200.
  auto drive = [&](std::uint64_t until, std::map<std::uint64_t, std::vector<std::uint8_t>>& out,
                   std::map<std::uint64_t, nerith_api::RngReplayState>& rng_out) {
    while (true) {
      std::uint64_t tick = 0;
      ASSERT_TRUE(rt.run([&] { tick = runtime_resource(kFixtureRuntimeKey)->tick; }));
      if (tick >= until) break;
      // The generator state of a tick is the one after all of that tick's events.
      ASSERT_TRUE(rt.run([&] {
        script_before_step(tick + 1);
        rng_out[tick] = nerith_api::rng_state_snapshot();
      }));
      ASSERT_TRUE(nerith_host::runtime_tick(rt));
      ASSERT_TRUE(rt.run([&] {
        session->capture_if_due();
        const auto& tl = session->timeline();
        out[tick + 1] = checkpoint_bytes(tl.checkpoints[*nerith_host::newest_checkpoint_index(tl)], false);
      }));
    }
  };
  drive(200, first, first_rng);
  ASSERT_EQ(first.size(), 200u);
  ASSERT_NE(first[49], first[50]);

  ASSERT_TRUE(rt.run([&] {
    ASSERT_EQ(session->checkpoint_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 200}));
    ASSERT_TRUE(session->seek_to_tick(50));
    for (std::uint64_t t = 50; t <= 200; ++t) {
      if (t > 50) {
        auto r = session->step_forward_ticks(1);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->target_tick, t);
      }
      // A fresh checkpoint is taken from the restored world and compared, so the check covers the
      // live state and not the stored copy.
      const FixtureCheckpoint now = nerith_api::take_fixture_checkpoint(g_script.root, t);
      ASSERT_EQ(checkpoint_bytes(now, false), first[t]) << "tick " << t;
      // No generator state was stored for tick 200, because drive stops before it scripts another
      // tick.
      if (t < 200) {
        // The draw scripted for tick 54 is logged under tick 53 after that tick's checkpoint, so
        // restoring 53 has to replay it to reach the stored state.
        ASSERT_EQ(nerith_api::rng_state_snapshot(), first_rng[t]) << "tick " << t;
      }
    }
    // Restoring before the oldest checkpoint, as the session reports it.
    EXPECT_EQ(session->step_back_ticks(150)->target_tick, 50u);
    EXPECT_EQ(std::get<0>(hook_log.restored.back()), 40u);
    session->resume_live();
    EXPECT_EQ(session->timeline().checkpoints.size(), 51u);  // ticks 0 to 50
  }));
  // Played again from tick 50 with the same script, every checkpoint comes out as the first time.
  std::map<std::uint64_t, std::vector<std::uint8_t>> second;
  std::map<std::uint64_t, nerith_api::RngReplayState> second_rng;
  drive(200, second, second_rng);
  // Starting at 50, the second run stores bytes from tick 51 but generator states from 50, hence
  // the two ranges.
  for (std::uint64_t t = 51; t <= 200; ++t) ASSERT_EQ(second[t], first[t]) << "tick " << t;
  for (std::uint64_t t = 50; t < 200; ++t) ASSERT_EQ(second_rng[t], first_rng[t]) << "tick " << t;
  ASSERT_TRUE(rt.run([&] {
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    EXPECT_EQ(fixture->replay_depth, 0u);
  }));
}

}  // namespace

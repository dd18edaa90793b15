// Payload texts, event recording, the built-in replay handling of each kind and custom handlers.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture_world.hpp"
#include "nerith_api/fixture_checkpoints.hpp"
#include "nerith_api/replay_events.hpp"
#include "nerith_host/context.hpp"

namespace {

using namespace nerith_api;
using nerith_host::kFixtureRuntimeKey;
using nerith_host::runtime_resource;
using nerith_test::make_runtime;

using Fields = std::map<std::string, std::string>;

// Copies the parsed fields into a std::map, so that a case can be compared with a brace-written
// literal.
Fields fields_of(std::string_view text) {
  const ReplayPayload p = parse_payload_text(text);
  return Fields(p.fields.begin(), p.fields.end());
}

TEST(Payload, ParsesTheTextsOfTheFormat) {
  // Semicolons and white space both separate fields, and a piece without '=' is dropped, as "d"
  // is. So "x = 1" falls into three pieces, of which only "=" counts, giving an empty key with an
  // empty value. A repeated key keeps its last value, and only the first '=' splits, so "k=a=b"
  // reads as "a=b". Inside quotes an unknown escape such as \q keeps its backslash, as does a
  // backslash right before the closing quote. A lone quote is an ordinary character.
  const struct {
    std::string text;
    Fields fields;
  } cases[] = {
      {"a=1; b=2 c=3;d", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"x = 1", {{"", ""}}},
      {"name=\"door \\\"A\\\";x\"", {{"name", "door \"A\";x"}}},
      {"v=\"\"", {{"v", ""}}},
      {"v=\"", {{"v", "\""}}},
      {"k=1;k=2", {{"k", "2"}}},
      {"v=\"a\\nb\\tc\\\\d\\qe\\\"", {{"v", "a\nb\tc\\d\\qe\\"}}},
      {"v=x\xc2\xa0w=2", {{"v", "x"}, {"w", "2"}}},  // U+00A0 is white space
      {"k=a=b", {{"k", "a=b"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields_of(c.text), c.fields) << c.text;
  // The payload also keeps the text it was parsed from.
  EXPECT_EQ(parse_payload_text("k=1").text, "k=1");
}

TEST(Payload, EscapedValuesReadBackAndWrittenTextsRoundTrip) {
  // Quotes are added only where the bare text would not read back: white space or '=' would split
  // it or blur the key. An empty value needs none, because "name=" already reads back as empty.
  EXPECT_EQ(escape_payload_value("a b"), "\"a b\"");
  EXPECT_EQ(escape_payload_value("x=y"), "\"x=y\"");
  EXPECT_EQ(escape_payload_value("plain"), "plain");
  EXPECT_EQ(escape_payload_value(""), "");
  EXPECT_EQ(escape_payload_value("q\"\\\n"), "\"q\\\"\\\\\\n\"");  // escaped, so quoted
  for (std::string v : {"door \"A\";x", "a b", "x=y", "tab\there", "back\\slash", "semi;colon", "", "plain"}) {
    const std::string text = "name=" + escape_payload_value(v);
    EXPECT_EQ(fields_of(text), (Fields{{"name", v}})) << text;
  }
  // Texts written by the program come back field for field and rewrite to the same text.
  const struct {
    std::string text;
    // The keys are listed in written order because a map need not return them that way:
    // "parent_fixture_id" stands before "name" in the first text.
    std::vector<std::string> keys;
  } written[] = {
      {"action=delete;fixture_id=7;parent_fixture_id=3;name=door",
       {"action", "fixture_id", "parent_fixture_id", "name"}},
      {"kind=frame;channel=\"a b\";x=1", {"kind", "channel", "x"}},
      {"name=\"door \\\"A\\\";x\";k=\"p=q\"", {"name", "k"}},
  };
  for (const auto& w : written) {
    const ReplayPayload p = parse_payload_text(w.text);
    std::string rewritten;
    for (const std::string& key : w.keys) {
      if (!rewritten.empty()) rewritten += ';';
      rewritten += key + "=" + escape_payload_value(p.fields.at(key));
    }
    // Equality holds only if quoting is minimal and consistent: "frame" must come back bare and "a
    // b" quoted.
    EXPECT_EQ(rewritten, w.text);
  }
}

TEST(Payload, TypedGetters) {
  const ReplayPayload p = parse_payload_text(
      "a=-32768;b=32768;c=+;d=+5;e=-0;f=true;g=FALSE;h=yes;i=18446744073709551615;j=18446744073709551616;"
      "k=340282366920938463463374607431768211455;l=;m=12x;n=+12");
  // Both ends of the range matter: -32768 fits in 16 bits, while 32768 is one too many and gives
  // no value instead of wrapping.
  EXPECT_EQ(payload_i16(p, "a"), std::int16_t{-32768});
  EXPECT_FALSE(payload_i16(p, "b"));
  EXPECT_FALSE(payload_i16(p, "c"));
  EXPECT_EQ(payload_i16(p, "n"), std::int16_t{12});
  EXPECT_EQ(payload_u64(p, "d"), 5u);
  // Unsigned values may carry a plus sign but not a minus, not even for zero. A bare sign, an
  // empty value and trailing characters are refused too.
  EXPECT_FALSE(payload_u64(p, "e"));
  EXPECT_FALSE(payload_u64(p, "c"));
  EXPECT_FALSE(payload_u64(p, "l"));
  EXPECT_FALSE(payload_u64(p, "m"));
  EXPECT_EQ(payload_u64(p, "i"), ~std::uint64_t{0});
  // 18446744073709551616 is 2^64, one past the 64-bit maximum held by "i". The 128-bit getter
  // takes the same text and gives 1 << 64.
  EXPECT_FALSE(payload_u64(p, "j"));
  EXPECT_EQ(payload_u128(p, "j"), nerith_host::FixtureId{1} << 64);
  EXPECT_EQ(payload_u128(p, "k"), ~nerith_host::FixtureId{0});
  EXPECT_EQ(payload_bool(p, "f"), true);
  // Comparing with false demands a value that is present and false, whereas EXPECT_FALSE on the
  // next line demands that there is no value at all. Case is ignored, but only the words true and
  // false count.
  EXPECT_EQ(payload_bool(p, "g"), false);
  EXPECT_FALSE(payload_bool(p, "h"));
  EXPECT_FALSE(payload_str(p, "zz"));
}

// Builds an event by copying the text byte for byte, so a payload may hold bytes that are not
// valid UTF-8. Fields not set here keep their defaults.
ReplayEvent event(ReplayEventKind kind, std::string_view payload, std::uint64_t tick = 0) {
  ReplayEvent e;
  e.kind = kind;
  e.tick = tick;
  e.payload.assign(payload.begin(), payload.end());
  return e;
}

// Reads a float at a byte offset of a component that is stored on its own entity, hence get(c, c).
// The component must already be registered and set, because the pointer is read directly. memcpy
// avoids any alignment or aliasing demand on those bytes.
float f32_at(const char* component, std::uint32_t offset) {
  const std::uint64_t c = component_by_name(component);
  float v;
  std::memcpy(&v, static_cast<const std::byte*>(nerith_host::current_world().get(c, c)) + offset, 4);
  return v;
}

bool bool_at(const char* component, std::uint32_t offset) {
  const std::uint64_t c = component_by_name(component);
  return static_cast<const std::uint8_t*>(nerith_host::current_world().get(c, c))[offset] != 0;
}

TEST(ReplayEvents, InputRngAndClockHandling) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    register_builtin_components();
    // The result has three outcomes: true when the event was taken, false when nothing took it,
    // and an error when it was recognised but could not be applied.
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Input, "kind=attack_start")), true);
    EXPECT_TRUE(bool_at("KeyboardInput", 6));
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Input, "kind=move;dx=500")), true);
    // The payload holds thousandths: 500 becomes 0.5, and the missing dy counts as 0.
    EXPECT_FLOAT_EQ(f32_at("DirectionalInput", 0), 0.5f);
    EXPECT_FLOAT_EQ(f32_at("DirectionalInput", 4), 0.0f);
    // Byte 6 was set by attack_start above, so the move event has cleared it.
    EXPECT_FALSE(bool_at("KeyboardInput", 6));
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Input, "kind=move;moving=false;dx=500;dy=-250")), true);
    // moving=false wins over the deltas in the same payload: the direction becomes 0 although dx
    // is 500.
    EXPECT_FLOAT_EQ(f32_at("DirectionalInput", 0), 0.0f);
    // An unknown kind, or none at all, is declined and not an error, which leaves such an event to
    // custom handlers. None is registered here.
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Input, "kind=frame;channel=x")), false);
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Input, "dx=1")), false);

    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Rng, "action=set_seed;seed=9")), true);
    // Seeding puts 9 in both the seed and the state and sets the draw count to 0.
    EXPECT_EQ(rng_state_snapshot(), (RngReplayState{9, 9, 0}));
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Rng, "action=next_u64;state=44")), true);
    // The state comes from the payload and is not computed. Without a draw field the count goes up
    // by one, here from 0 to 1.
    EXPECT_EQ(rng_state_snapshot(), (RngReplayState{9, 44, 1}));
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Rng, "action=seed")).error(), "rng replay event missing seed");
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Rng, "action=draw")).error(), "rng replay event missing state");
    // Neither failed event changed anything: the state is still the one from before them.
    EXPECT_EQ(rng_state_snapshot(), (RngReplayState{9, 44, 1}));

    runtime_resource(kFixtureRuntimeKey)->tick = 10;
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Clock, "mode=advance;delta=3")), true);
    // delta is added to the current tick, 10 + 3 = 13, while a tick field below replaces it and
    // may move the clock backwards, from 13 to 5.
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 13u);
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Clock, "mode=advance;tick=5")), true);
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 5u);
    // An unknown mode is declined before its tick is used, so the clock stays at 5.
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Clock, "mode=rewind;tick=1")), false);
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->tick, 5u);

    // The byte 0xff cannot occur in valid UTF-8.
    const std::string bad = "kind=\xff";
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Clock, bad)).error(),
              "fixture replay event Clock payload is not utf-8");
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Custom, bad)), false);  // not checked, no handler

    // Rebuilding the generator state from a log, and its refusal of other actions.
    std::vector<ReplayEvent> log = {event(ReplayEventKind::Rng, "action=seed;seed=3"),
                                    event(ReplayEventKind::Input, "kind=move"),
                                    event(ReplayEventKind::Rng, "action=advance;state=8;draw=5")};
    // The rebuild skips events of other kinds and starts from the logged seed, so nothing of the
    // earlier {9, 44, 1} remains. An explicit draw field sets the count directly, here to 5.
    ASSERT_TRUE(rebuild_rng_state(log));
    EXPECT_EQ(rng_state_snapshot(), (RngReplayState{3, 8, 5}));
    log.push_back(event(ReplayEventKind::Rng, "action=shuffle"));
    EXPECT_EQ(rebuild_rng_state(log).error(), "unsupported rng replay event");
    EXPECT_EQ(rng_state_snapshot(), (RngReplayState{3, 8, 5}));
  }));
}

// Handlers are registered as plain functions and cannot capture, so they report through this
// global. A test must clear it before relying on its contents.
std::vector<std::string> g_seen;
std::expected<bool, std::string> declining(const ReplayEvent& e) {
  g_seen.push_back("declining:" + std::string(e.payload.begin(), e.payload.end()));
  // Returning false passes the event on to the next handler.
  return false;
}
std::expected<bool, std::string> taking(const ReplayEvent& e) {
  g_seen.push_back("taking:" + std::string(e.payload.begin(), e.payload.end()));
  // The payload "!" is the one input that makes this handler fail, and any other event is taken.
  if (e.payload == std::vector<std::uint8_t>{'!'}) return std::unexpected(std::string("handler failed"));
  return true;
}

TEST(ReplayEvents, CustomHandlersRunInOrderOnceEach) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    g_seen.clear();
    register_replay_handler(&declining);
    register_replay_handler(&taking);
    register_replay_handler(&declining);
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::Network, "n")), true);
    // The handlers run in order of registration, and taking ends the search by returning true.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"declining:n", "taking:n"}));
    auto r = apply_replay_events({event(ReplayEventKind::Custom, "a"), event(ReplayEventKind::Editor, "!"),
                                  event(ReplayEventKind::Custom, "never")});
    // The second event's error becomes the result of the whole batch, in place of a count.
    EXPECT_EQ(r.error(), "handler failed");
    // On success the batch returns how many events were applied.
    EXPECT_EQ(apply_replay_events({event(ReplayEventKind::Custom, "a"), event(ReplayEventKind::Custom, "b")}), 2u);
    // A lifecycle delete of an unknown id is not taken by the built-in handling and reaches them.
    g_seen.clear();
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::EntityLifecycle, "action=delete;fixture_id=12")), true);
    EXPECT_EQ(g_seen.size(), 2u);
  }));
}

TEST(ReplayEvents, PushesCarryTickSequenceAndFixtureId) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    register_builtin_components();
    const std::uint64_t root = entity_create(EntityDescription{}).entity;
    // The first id given out in a fresh runtime is 1, which the last expectation relies on.
    nerith_host::ensure_fixture_id(root, component_by_name("FixtureEntityId"));
    runtime_resource(kFixtureRuntimeKey)->tick = 4;
    // A push returns its sequence number, counted from 0. Without an entity the event carries
    // fixture id 0.
    EXPECT_EQ(push_channel_event(ReplayEventKind::Custom, std::nullopt, "a"), 0u);
    runtime_resource(kFixtureRuntimeKey)->replay_depth = 1;  // explicit pushes are not held back
    EXPECT_EQ(push_channel_event(ReplayEventKind::Custom, root, "b"), 1u);
    runtime_resource(kFixtureRuntimeKey)->replay_depth = 0;
    const auto log = event_log_snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].tick, 4u);
    EXPECT_EQ(log[0].fixture_id, nerith_host::FixtureId{0});
    EXPECT_EQ(log[1].fixture_id, nerith_host::FixtureId{1});
  }));
}

std::string text_of(const ReplayEvent& e) { return std::string(e.payload.begin(), e.payload.end()); }

TEST(ReplayEvents, LifecycleEventsAreRecordedInsideTheFixtureAndReplayed) {
  auto rt = make_runtime();
  ASSERT_TRUE(rt.run([] {
    register_builtin_components();
    EntityDescription top;
    top.name = "root";
    const std::uint64_t root = entity_create(top).entity;
    const std::uint64_t outside = entity_create(EntityDescription{}).entity;
    nerith_api::take_fixture_checkpoint(root, 0);  // switches recording on for the root
    EXPECT_TRUE(event_log_snapshot().empty());

    // Created inside: placed by the scope resolver.
    static std::uint64_t s_root = 0;
    // The resolver captures nothing, so it reads the root from a static. The assignment is
    // separate because a static's initialiser runs only once and would keep an old id if the test
    // were repeated.
    s_root = root;
    set_scope_resolver([] { return s_root; });
    EntityDescription door;
    door.name = "a door";
    door.scope = true;
    // With scope set, the door is placed under the entity the resolver returns. The checkpoint
    // gave the root id 1, so the door gets 2.
    const std::uint64_t d = entity_create(door).entity;
    EntityDescription prefab;
    prefab.scope = true;
    prefab.prefab = true;
    prefab.components = std::vector<std::uint64_t>{};
    entity_create(prefab);               // prefabs leave no event
    entity_create(EntityDescription{});  // not scoped: outside, no event
    // Seven levels down is still inside; a chain that never reaches the root is not.
    std::uint64_t deep = d;
    for (int i = 0; i < 7; ++i) {
      const std::uint64_t next = entity_create(EntityDescription{}).entity;
      // Each new entity is created unscoped, which records nothing, and is then hung below the
      // previous one. The chain starts at the door, so deep ends up seven levels below it.
      entity_set_parent(entity_from_raw(next), deep);
      deep = next;
    }
    record_entity_deleted(deep);
    record_entity_deleted(outside);
    auto log = event_log_snapshot();
    // One create for the door and one delete for deep. The call for outside added nothing.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(text_of(log[0]), "action=create;fixture_id=2;parent_fixture_id=1;name=\"a door\"");
    EXPECT_EQ(log[0].kind, ReplayEventKind::EntityLifecycle);
    EXPECT_EQ(log[0].fixture_id, nerith_host::FixtureId{2});
    // Fourteen characters are exactly the length of "action=delete;".
    EXPECT_EQ(text_of(log[1]).substr(0, 14), "action=delete;");

    // Deleting the door records it, forgets the subtree's ids and takes its children along.
    entity_delete(d);
    log = event_log_snapshot();
    // A single event covers the whole subtree: the seven descendants that go with the door add
    // none of their own.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(text_of(log[2]), "action=delete;fixture_id=2;parent_fixture_id=1;name=\"a door\"");
    EXPECT_FALSE(nerith_host::entity_of_fixture(2).has_value());
    EXPECT_FALSE(nerith_host::current_world().is_alive(deep));

    // Replaying the create brings it back under its id, named, below the root; nothing is recorded.
    ASSERT_EQ(apply_replay_event(log[0]), true);
    // The entity is looked up by its fixture id, since the raw id from the first creation need not
    // be the one it has now.
    const auto back = nerith_host::entity_of_fixture(2);
    ASSERT_TRUE(back);
    EXPECT_EQ(nerith_host::current_world().parent(*back), root);
    EXPECT_EQ(nerith_host::current_world().name(*back), "a door");
    EXPECT_EQ(event_log_snapshot().size(), 3u);
    EXPECT_EQ(apply_replay_event(log[0]), true);  // already there: only renamed
    // Replaying the delete removes the entity and, like the create, leaves the log at three
    // entries.
    ASSERT_EQ(apply_replay_event(log[2]), true);
    EXPECT_FALSE(nerith_host::current_world().is_alive(*back));
    EXPECT_EQ(event_log_snapshot().size(), 3u);
    // Each replay must undo its raise of the depth, or automatic recording would stay held back
    // afterwards.
    EXPECT_EQ(runtime_resource(kFixtureRuntimeKey)->replay_depth, 0u);

    // A recognised action that lacks its id is an error and not a decline.
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::EntityLifecycle, "action=create")).error(),
              "fixture replay payload missing fixture id `fixture_id`");
    EXPECT_EQ(
        apply_replay_event(event(ReplayEventKind::EntityLifecycle, "action=create;fixture_id=5;parent_fixture_id=40"))
            .error(),
        "missing runtime parent entity for fixture lifecycle create 40");
    // A recorded name that a sibling already holds fails the event instead of the program.
    EntityDescription taken;
    taken.name = "taken";
    taken.scope = true;
    entity_create(taken);
    auto clash = apply_replay_event(
        event(ReplayEventKind::EntityLifecycle, "action=create;fixture_id=30;parent_fixture_id=1;name=taken"));
    ASSERT_FALSE(clash);
    // Only the first 40 characters are compared, which include the clashing name but leave the
    // rest of the wording free.
    EXPECT_EQ(clash.error().substr(0, 40), "fixture lifecycle name taken cannot be g");
    // This comes last because clearing the root takes away the fixture state that the checks above
    // depend on.
    runtime_resource(kFixtureRuntimeKey)->root = 0;
    EXPECT_EQ(apply_replay_event(event(ReplayEventKind::EntityLifecycle, "action=create;fixture_id=5")).error(),
              "fixture runtime is missing stable entity-id state");
  }));
}

}  // namespace

// The Survivors draft and run HUD over the fake core: the draft's input flow (focus, actions, the settle
// time, the pending request, what reaches the core), the draft screen's layout and rebuilds, the run
// HUD's lines, scale and visibility, and the draft's report object.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/survivors_ui/draft_input.hpp"
#include "app/interface/survivors_ui/draft_screen.hpp"
#include "app/interface/survivors_ui/run_hud.hpp"
#include "app/interface/survivors_ui/survivors_ui.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "app/frame/core/core_start.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/text.hpp"
#include "engine/time/time.hpp"
#include "fake_core.hpp"
#include "survivors_draft_record.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::survivors_ui {
namespace {

using engine::KeyCode;
using Choice = std::array<std::uint32_t, 3>;  // revision, kind, index

// A world with the core (fake), an offscreen 1280 x 900 view whose canvas is the window (scale 1) and
// whose pointer is the record's, a level in play and a clock the test moves.
class DraftWorld : public ::testing::Test {
 public:
  void SetUp() override {
    // The fake core's state is global, so whatever an earlier test left there is cleared before
    // the core starts.
    fake_core::reset();
    auto core = core::start_game_core({}, 8, 4);
    ASSERT_TRUE(core.has_value());
    w.insert_non_send_resource(std::move(*core));
    HostOptions o;
    o.offscreen = true;
    o.window_width = o.ui_width = 1280;
    o.window_height = o.ui_height = 900;
    w.insert_resource(o);
    w.insert_resource(SurvivorsUiState{});
    w.insert_resource(input::PendingInput{});
    w.insert_resource(engine::Time{});
    SceneState scene;
    // The draft is shown only with a level in play, so this is the normal state; one test sets it
    // to 0 to see the draft hidden.
    scene.in_game = 1;
    w.insert_resource(scene);
    w.insert_resource(engine::ButtonInput<KeyCode>{});
  }
  void TearDown() override { w.remove_non_send_resource<core::CoreHandle>(); }

  HostInputRecord& in() { return w.resource_mut<input::PendingInput>().record; }
  SurvivorsUiState& s() { return w.resource_mut<SurvivorsUiState>(); }
  // Appends to the record, so several calls before one frame() arrive together, in call order. The
  // key must have an SDL code, since the result of the lookup is dereferenced directly.
  void key(KeyCode k, std::uint16_t modifiers = 0, bool down = true) {
    auto& r = in();
    r.keys[r.keyCount++] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(k)), modifiers,
                            static_cast<std::uint8_t>(down), 0};
  }
  void point(float x, float y) {
    in().pointerX = static_cast<std::int32_t>(x);
    in().pointerY = static_cast<std::int32_t>(y);
  }
  // Moves only the clock. Timers such as the settle time are looked at in the next frame().
  void advance(double seconds) {
    w.resource_mut<engine::Time>().advance_by(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(seconds)));
  }
  // One frame of the draft's input with `pad` as the record's pad word.
  void frame(std::uint32_t pad = 0) {
    // The pad word is set anew in each call, so a plain frame() also releases the pad's buttons.
    in().padButtons = pad;
    handle_survivors_draft_input(w);
  }
  // The next frame's record: empty but for the pointer.
  void fresh_record() {
    // The pointer is copied out first: r refers to the very record that the reset clears.
    auto& r = in();
    const std::int32_t x = r.pointerX, y = r.pointerY;
    w.resource_mut<input::PendingInput>().reset_record();
    in().pointerX = x;
    in().pointerY = y;
  }
  // The draft shown and settled.
  void open(const Draft& d = {}) {
    core_draft(d);
    // (5, 5) lies on no card or button, so the frame that shows the draft triggers nothing else.
    point(5, 5);
    frame();
    ASSERT_TRUE(s().visible);
    // 0.2 s is more than the 0.12 s during which a new draft ignores choices, so the caller can
    // act in the next frame.
    advance(0.2);
    fresh_record();
  }
  // Hands over what reached the core and leaves the list empty, so each call returns only the
  // choices since the one before.
  std::vector<Choice> take() { return std::exchange(fake_core::state().survivors_choices, {}); }

  ecs::World w;
};

TEST_F(DraftWorld, InputTable) {
  struct Case {
    const char* name;
    Draft draft;
    std::function<void(DraftWorld&)> act;
    // Each entry is revision, kind, index. As the cases show, kind 1 claims, 2 rerolls, 3 skips
    // and 4 banishes, and the last number is the card for 1 and 4.
    std::vector<Choice> sent;
    // Slots 0 to 2 are the cards, 3 is REROLL, 4 SKIP and 5 BANISH. Without a value the focus is
    // not checked.
    std::optional<std::uint32_t> focus;
  };
  const Case cases[] = {
      {"Shift+2 banishes the middle card outside banish mode",
       {},
       [](DraftWorld& t) {
         // The modifier alone turns the digit into a banish: {7, 4, 1} is revision 7, banish, card
         // 1, and banish mode was never entered.
         t.key(KeyCode::Digit2, 0x0001);
         t.frame();
       },
       {{7, 4, 1}},
       std::nullopt},
      {"2 in banish mode banishes the middle card",
       {},
       [](DraftWorld& t) {
         t.key(KeyCode::KeyB);
         t.frame();
         EXPECT_TRUE(t.s().banish_mode);
         // B has to leave the record before the next frame, or it would be handled a second time.
         t.fresh_record();
         t.key(KeyCode::Digit2);
         t.frame();
         EXPECT_FALSE(t.s().banish_mode) << "an accepted banish ends banish mode";
       },
       {{7, 4, 1}},
       std::nullopt},
      {"right click on a blood rite does nothing",
       {},
       [](DraftWorld& t) {
         // x 1000 falls on the third card, the blood rite, which cannot be banished.
         t.point(1000, 400);
         t.in().buttonsPressed = input::kButtonRight;
         t.frame();
       },
       {},
       std::nullopt},
      {"right click on a banishable card banishes it",
       {},
       [](DraftWorld& t) {
         t.point(600, 400);
         t.in().buttonsPressed = input::kButtonRight;
         t.frame();
       },
       {{7, 4, 1}},
       std::nullopt},
      {"a click on empty space cancels a key of the same frame",
       {},
       [](DraftWorld& t) {
         // (20, 20) is outside the cards and buttons. The click decides the frame although the 1
         // alone would claim card 0.
         t.point(20, 20);
         t.key(KeyCode::Digit1);
         t.in().buttonsPressed = input::kButtonLeft;
         t.frame();
       },
       {},
       std::nullopt},
      {"left from card 0 wraps to BANISH while banishes remain",
       {},
       [](DraftWorld& t) {
         t.key(KeyCode::ArrowLeft);
         t.frame();
       },
       {},
       5u},
      {"left from card 0 without banishes goes to SKIP",
       {.banishes = 0},
       [](DraftWorld& t) {
         // With no banishes left slot 5 is passed over, so the step from 0 wraps to 4.
         t.key(KeyCode::ArrowLeft);
         t.frame();
       },
       {},
       4u},
      {"down from the middle card with no skips left focuses BANISH",
       {.skips = 0},
       [](DraftWorld& t) {
         // From card 1 the way down leads to SKIP, slot 4. With skips at 0 that slot is
         // unavailable and the focus lands on 5 instead.
         t.key(KeyCode::ArrowRight);
         t.frame();
         EXPECT_EQ(t.s().focus, 1u);
         t.fresh_record();
         t.key(KeyCode::ArrowDown);
         t.frame();
       },
       {},
       5u},
      {"1 within 0.12 s of the draft appearing does nothing; arrows work at once",
       {.revision = 8},
       [](DraftWorld& t) {
         // The draft of revision 8 has settled, but a new revision starts the wait again. The 1 is
         // dropped both at once and 0.05 s later, while the arrow moves the focus from 0 to 1
         // straight away.
         core_draft({.revision = 9});
         t.key(KeyCode::Digit1);
         t.key(KeyCode::ArrowRight);
         t.frame();
         t.fresh_record();
         t.advance(0.05);
         t.key(KeyCode::Digit1);
         t.frame();
       },
       {},
       1u},
      {"after an accepted claim nothing is sent until the revision changes or 2 s pass",
       {},
       [](DraftWorld& t) {
         // The claim {7, 1, 0} is accepted and blocks what follows. R after 1.0 s is dropped; at
         // 2.1 s the request has expired, so the next R goes out as {7, 2, 0}.
         t.key(KeyCode::Digit1);
         t.frame();
         t.fresh_record();
         t.advance(1.0);
         t.key(KeyCode::KeyR);
         t.frame();
         t.fresh_record();
         t.advance(1.1);
         t.frame();  // the request expires
         t.fresh_record();
         t.key(KeyCode::KeyR);
         t.frame();
         t.fresh_record();
         // The core's new revision ends the second wait long before its 2 s are up. After the
         // settle time Space is sent with the new revision, {8, 3, 0}.
         core_draft({.revision = 8});
         t.frame();
         t.advance(0.2);
         t.fresh_record();
         t.key(KeyCode::Space);
         t.frame();
       },
       {{7, 1, 0}, {7, 2, 0}, {8, 3, 0}},
       std::nullopt},
      {"two digits in one frame: the higher card wins",
       {},
       [](DraftWorld& t) {
         // The 3 is added before the 1, so neither the lowest digit nor the latest one wins.
         t.key(KeyCode::Digit3);
         t.key(KeyCode::Digit1);
         t.frame();
       },
       {{7, 1, 2}},
       std::nullopt},
      {"Enter takes the focused slot, the pad's X the middle card",
       {},
       [](DraftWorld& t) {
         t.key(KeyCode::Tab);
         t.key(KeyCode::Tab);
         t.key(KeyCode::Tab);
         t.frame();  // one step per frame: Tab counts once
         t.fresh_record();
         // The three Tabs moved the focus to 1 only. Down from there gives 4, SKIP, which Enter
         // then sends as {7, 3, 0}.
         t.key(KeyCode::ArrowDown);
         t.frame();
         EXPECT_EQ(t.s().focus, 4u);
         t.fresh_record();
         t.key(KeyCode::Enter);
         t.frame();
         t.fresh_record();
         core_draft({.revision = 8});
         t.frame();
         t.advance(0.2);
         // Bit 2 is the pad's X. It claims card 1 directly, wherever the focus is.
         t.frame(1u << 2);
       },
       {{7, 3, 0}, {8, 1, 1}},
       std::nullopt},
      {"a busy core takes nothing",
       {.busy = true},
       [](DraftWorld& t) {
         t.key(KeyCode::Digit1);
         t.frame();
       },
       {},
       std::nullopt},
  };
  // The cases share one world, so the draft's state, the record and the list of sent choices are
  // cleared before each. The clock runs on from case to case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s() = SurvivorsUiState{};
    w.resource_mut<input::PendingInput>().reset_record();
    take();
    open(c.draft);
    c.act(*this);
    EXPECT_EQ(take(), c.sent);
    if (c.focus) {
      EXPECT_EQ(s().focus, *c.focus);
    }
  }
}

TEST_F(DraftWorld, TheCoreSeesOnlyThePointerReleasesAndEscape) {
  open();
  point(300, 200);
  in().buttonsHeld = in().buttonsPressed = input::kButtonLeft;
  in().buttonsReleased = input::kButtonRight;
  // A press is dropped but a release is passed on. Otherwise a key that went down before the draft
  // opened would stay down for the core.
  key(KeyCode::KeyW);            // a movement key held down
  key(KeyCode::KeyA, 0, false);  // another released
  key(KeyCode::Escape);
  in().padButtons = 1u << 5;
  in().wheelY = 3;
  std::strcpy(in().text, "w");
  in().hoverTarget = 12;
  frame();
  const HostInputRecord& r = in();
  EXPECT_EQ(std::tie(r.pointerX, r.pointerY, r.buttonsReleased), std::make_tuple(300, 200, input::kButtonRight));
  EXPECT_EQ(std::tie(r.buttonsHeld, r.buttonsPressed, r.hoverTarget), std::make_tuple(0u, 0u, 0u));
  // A tile of -1, -1 stands for no tile, as 0, 0 would be a valid one.
  EXPECT_EQ(std::tie(r.hoverTileX, r.hoverTileY), std::make_tuple(-1, -1));
  // Of three keys two remain: the release of A and the press of Escape, whose SDL code is 27. They
  // keep their order.
  ASSERT_EQ(r.keyCount, 2u);
  EXPECT_EQ(r.keys[0].key, static_cast<std::int32_t>(*keys::keycode_to_sdl(KeyCode::KeyA)));
  EXPECT_EQ(r.keys[0].pressed, 0);
  EXPECT_EQ(std::tie(r.keys[1].key, r.keys[1].pressed, r.keys[1].modifiers), std::make_tuple(27, 1, 0));
  EXPECT_EQ(std::tie(r.padButtons, r.wheelY, r.options), std::make_tuple(0u, 0, input::kOptionNoHover));
  EXPECT_EQ(r.text[0], '\0');

  // Hidden (the pause menu is open), the record passes untouched.
  w.insert_resource(pause_menu::PauseMenuShown{true});
  // With the draft hidden the same W that was removed above must reach the core.
  fresh_record();
  key(KeyCode::KeyW);
  frame();
  EXPECT_FALSE(s().visible);
  EXPECT_EQ(in().keyCount, 1u);
}

TEST_F(DraftWorld, TheHintNamesTheKeysOfTheDeviceLastUsed) {
  // On the keyboard B turns the cards into banish mode, on the pad B skips: each hint names only its own.
  const auto hint = [&] {
    for (const auto& e : layout_soul_ascension_draft(s()))
      if (e.kind == frontend::MenuElement::Kind::Text && e.text.find("pause") != std::string::npos) return e.text;
    return std::string();
  };
  open();
  EXPECT_EQ(hint(), draft_hint(false)) << "the keyboard's hint before anything was pressed";
  EXPECT_NE(hint().find("Space skip"), std::string::npos) << hint();
  EXPECT_NE(hint().find("B banish mode"), std::string::npos) << hint();
  EXPECT_EQ(hint().find("B skip"), std::string::npos) << "B on the keyboard does not skip: " << hint();
  frame(1u << 11);  // the pad's D-pad up
  EXPECT_TRUE(s().pad_in_use);
  EXPECT_NE(hint().find("B skip"), std::string::npos) << hint();
  EXPECT_EQ(hint().find("Space"), std::string::npos) << hint();
  EXPECT_NE(hint().find("LB banish mode"), std::string::npos) << hint();
  EXPECT_EQ(survivors_draft_json(s())["pad_hints"], true);
  // The pad's bit was already set in the frame before, so this is no new press.
  frame(1u << 11);  // held, not pressed again: the pad stays the device in use
  EXPECT_TRUE(s().pad_in_use);
  fresh_record();
  key(KeyCode::ArrowLeft);
  frame();
  EXPECT_FALSE(s().pad_in_use) << "a key press turns the hint back to the keyboard's";
  fresh_record();
  // The frame with the arrow key had a pad word of 0, so the same bit counts as pressed again and
  // brings the pad's hints back before the click is tried.
  frame(1u << 11);
  fresh_record();
  in().buttonsPressed = input::kButtonLeft;
  frame();
  EXPECT_FALSE(s().pad_in_use) << "so does a click";
  EXPECT_EQ(hint(), draft_hint(false));
}

TEST_F(DraftWorld, HiddenWithVrWithoutAGameAndWithoutACore) {
  core_draft({});
  // One condition is broken at a time and then restored, so each hidden draft has a single cause.
  // The core goes last, since it does not come back.
  w.resource_mut<HostOptions>().vr = true;
  frame();
  EXPECT_FALSE(s().visible) << "--vr";
  w.resource_mut<HostOptions>().vr = false;
  w.resource_mut<SceneState>().in_game = 0;
  frame();
  EXPECT_FALSE(s().visible) << "no level in play";
  w.resource_mut<SceneState>().in_game = 1;
  frame();
  EXPECT_TRUE(s().visible);
  EXPECT_EQ(s().snapshot.offers.size(), 3u);
  w.remove_non_send_resource<core::CoreHandle>();
  frame();
  EXPECT_FALSE(s().visible) << "no core";
}

TEST(DraftFocus, HitTestBoundsAndAvailability) {
  SurvivorsUiSnapshot n;
  n.active = true;
  n.banishes = 1;
  n.rerolls = 1;
  // Two offers only, and the last field of the second marks it as not claimable.
  n.offers = {{"A", "", "", 1, 6, 0, false, true}, {"B", "", "", 1, 6, 1, false, false}};
  using Hit = std::optional<std::pair<std::uint32_t, DraftAction>>;
  // (90, 176) is the first card's top left corner and (430, 618) below is its bottom right one.
  // The same card gives choose or banish depending on the last argument. The pair holds the focus
  // slot and the action.
  EXPECT_EQ(hit_test_draft(n, {90, 176}, false), (Hit{{0u, DraftAction::choose(0)}})) << "bounds are inclusive";
  EXPECT_EQ(hit_test_draft(n, {430, 618}, true), (Hit{{0u, DraftAction::banish(0)}}));
  EXPECT_EQ(hit_test_draft(n, {600, 300}, false), Hit{}) << "a card that cannot be claimed";
  EXPECT_EQ(hit_test_draft(n, {1000, 300}, false), Hit{}) << "no third offer";
  EXPECT_EQ(hit_test_draft(n, {132, 656}, false), (Hit{{3u, DraftAction::reroll()}}));
  EXPECT_EQ(hit_test_draft(n, {600, 700}, false), Hit{}) << "no skips";
  // The reroll button is 316 wide and ends at x 448, so 449 is the first column outside it.
  EXPECT_EQ(hit_test_draft(n, {449, 700}, false), Hit{}) << "between the buttons";
  // 9 is brought down to 5, the last slot, and one step on from there wraps to 0.
  EXPECT_EQ(move_draft_focus(n, 9, +1, false), 0u) << "a focus past the slots starts from 5";
  // While the core is busy the focus stays where it is.
  n.busy = true;
  EXPECT_EQ(move_draft_focus(n, 2, +1, false), 2u);
  EXPECT_EQ(draft_action_text(DraftAction::banish(2)), "Banish(2)");
  EXPECT_EQ(draft_action_text(DraftAction::toggle_banish()), "ToggleBanish");
}

// ---- the draft screen

const frontend::MenuElement* text_at(const std::vector<frontend::MenuElement>& els, std::string_view text) {
  // Looks for the exact text and returns the first match. The pointer goes into the given vector,
  // so it is no longer valid once that vector is laid out anew.
  for (const auto& e : els)
    if (e.kind == frontend::MenuElement::Kind::Text && e.text == text) return &e;
  return nullptr;
}

SurvivorsUiState shown_draft() {
  SurvivorsUiState s;
  s.visible = true;
  s.viewport = {1280, 900};
  SurvivorsUiSnapshot& n = s.snapshot;
  n.active = true;
  n.rerolls = 2;
  n.skips = 1;
  n.banishes = 3;
  n.level = 4;
  // The offers are chosen for their edges: a maximum rank of 0, one of 9, a name of 21 bytes, an
  // upgrade with rank 2 and a blood rite, class 2.
  n.offers = {{"Firebolt", "burns", "", 1, 0, 0, false, true},
              {"Blade of the Nineteen", "cuts", "", 2, 9, 0, false, true},
              {"Rite of Thorns", "bleeds", "", 1, 3, 2, false, true}};
  n.weapons = {{"Axe", 2, 6, false}, {"Storm", 6, 6, true}};
  n.passives = {{"Iron Skin", 3, 5, false}};
  return s;
}

// Pips carry no mark of their own, so they are recognised by their row, y 333 to 340, and counted
// between the left and right edge of one card.
std::size_t count_pips(const std::vector<frontend::MenuElement>& els, float x0, float x1) {
  std::size_t n = 0;
  for (const auto& e : els)
    if (e.kind == frontend::MenuElement::Kind::Rect && e.rect.y0 == 333 && e.rect.y1 == 340 && e.rect.x0 >= x0 &&
        e.rect.x1 <= x1)
      ++n;
  return n;
}

TEST(DraftScreen, CardsButtonsAndLines) {
  SurvivorsUiState s = shown_draft();
  auto els = layout_soul_ascension_draft(s);
  // The label follows class and rank: class 0 at rank 1 is a new weapon, class 0 at rank 2 an
  // upgrade, and class 2 a blood rite.
  ASSERT_TRUE(text_at(els, "NEW WEAPON"));
  ASSERT_TRUE(text_at(els, "WEAPON UPGRADE"));
  ASSERT_TRUE(text_at(els, "BLOOD RITE"));
  EXPECT_EQ(text_at(els, "Firebolt")->size, 30.0f);
  EXPECT_EQ(text_at(els, "Blade of the Nineteen")->size, 25.0f) << "19 bytes or more";
  // 18 bytes is the longest name that keeps the large size.
  EXPECT_EQ(card_name_size("123456789012345678"), 30.0f);
  // The number of pips is held between 1 and 6, so a maximum of 0 still shows one and 9 does not
  // run past the row.
  EXPECT_EQ(count_pips(els, 90, 430), 1u) << "max_rank 0: one pip";
  EXPECT_EQ(count_pips(els, 460, 800), 6u) << "max_rank 9: six";
  // The snapshot has level 4, and the title names the level after it.
  EXPECT_TRUE(text_at(els, "LEVEL 5  \u00b7  CHOOSE YOUR NEXT GIFT"));
  EXPECT_TRUE(text_at(els, "CLAIM GIFT  [3]"));
  EXPECT_TRUE(text_at(els, "BANISH  \u00b7  3"));
  // Two weapons of six places, with the passive gift and its rank on the same line.
  EXPECT_TRUE(text_at(els, "ARSENAL 2/6  \u00b7  Iron Skin 3"));
  EXPECT_TRUE(text_at(els, "2 / 6"));
  // Storm has evolved: its rank 6 is written in Roman numerals with a star. Axe, not evolved,
  // shows 2 / 6.
  EXPECT_TRUE(text_at(els, "VI*"));
  const auto* empty = text_at(els, "EMPTY SLOT");
  ASSERT_TRUE(empty);
  EXPECT_FLOAT_EQ(empty->color.a, 0.45f);
  EXPECT_TRUE(text_at(els, "Every claimed gift restores your life. A banished gift will not return this hunt."));

  // Banish mode: every card blood red, the blood rite grey-framed, CANCEL BANISH in a red frame.
  s.banish_mode = true;
  els = layout_soul_ascension_draft(s);
  const engine::Color red = engine::Color::srgba(0.78f, 0.29f, 0.19f, 1);
  EXPECT_EQ(text_at(els, "NEW WEAPON")->color, red);
  EXPECT_EQ(text_at(els, "BANISH GIFT  [1]")->color, red);
  EXPECT_NE(text_at(els, "BANISH GIFT  [3]")->color, red) << "a blood rite cannot be banished";
  EXPECT_TRUE(text_at(els, "CANCEL BANISH  \u00b7  3"));
  EXPECT_EQ(text_at(els, "Choose a card to banish for the rest of this hunt.")->color, red);
  // A framed panel is its fill over the rectangle, then the top strip, whose colour is the frame's.
  const auto frame_colour = [&](const frontend::CanvasRect& r) {
    for (std::size_t i = 0; i + 1 < els.size(); ++i)
      if (els[i].kind == frontend::MenuElement::Kind::Rect && els[i].rect.x0 == r.x0 && els[i].rect.y0 == r.y0 &&
          els[i].rect.x1 == r.x1 && els[i].rect.y1 == r.y1)
        return els[i + 1].color;
    return engine::Color{};
  };
  // Only the red channel is compared, because a strip gets an alpha of its own and the whole
  // colours would differ.
  EXPECT_EQ(frame_colour(button_rect(2)).r, red.r) << "CANCEL BANISH's frame";
  EXPECT_NE(frame_colour(card_rect(2)).r, red.r) << "the blood rite's frame is grey";

  // Waiting: the status turns, nothing is highlighted.
  s.banish_mode = false;
  s.pending_action = std::pair{0u, 0.0};
  els = layout_soul_ascension_draft(s);
  EXPECT_TRUE(text_at(els, "The fates are turning\u2026"));
  for (const auto& e : els) {
    // A highlighted frame has strips 3 units thick and a plain one 1 unit, so a rectangle 3 wide
    // or 3 high gives a highlight away.
    const bool thick = e.rect.x1 - e.rect.x0 == 3 || e.rect.y1 - e.rect.y0 == 3;
    EXPECT_FALSE(e.kind == frontend::MenuElement::Kind::Rect && thick)
        << "a highlighted strip at " << e.rect.x0 << "," << e.rect.y0;
  }
}

TEST(DraftScreen, FramedPanelStrips) {
  frontend::MenuBuilder b;
  spawn_framed_panel(b, {10, 20, 110, 70}, engine::Color::srgba(1, 0, 0, 1), true);
  // The order is fill, top, bottom, left, right. The strips lie inside the panel: the top one
  // covers y 20 to 23 and the bottom one 67 to 70. The screen test above relies on the top strip
  // coming right after the fill.
  ASSERT_EQ(b.out.size(), 5u);
  const frontend::CanvasRect want[] = {
      {10, 20, 110, 70}, {10, 20, 110, 23}, {10, 67, 110, 70}, {10, 20, 13, 70}, {107, 20, 110, 70}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(std::tie(b.out[i].rect.x0, b.out[i].rect.y0, b.out[i].rect.x1, b.out[i].rect.y1),
              std::tie(want[i].x0, want[i].y0, want[i].x1, want[i].y1))
        << i;
  }
  EXPECT_FLOAT_EQ(b.out[1].color.a, 0.95f);
  frontend::MenuBuilder thin;
  // Without the highlight the strip is 1 unit thick and fainter, 0.42 against 0.95.
  spawn_framed_panel(thin, {10, 20, 110, 70}, engine::Color::srgba(1, 0, 0, 1), false);
  EXPECT_EQ(thin.out[1].rect.y1, 21.0f);
  EXPECT_FLOAT_EQ(thin.out[1].color.a, 0.42f);
}

std::size_t descendants(ecs::World& w, ecs::Entity root) {
  std::size_t n = 0;
  // An entity without children has no Children component, which ends the recursion. The root
  // itself is not counted.
  if (const auto* children = w.get<ecs::Children>(root))
    for (ecs::Entity c : *children) n += 1 + descendants(w, c);
  return n;
}

TEST(DraftScreen, RebuildsOnlyOnAChangedKey) {
  ecs::World w;
  w.insert_resource(shown_draft());
  build_soul_ascension_draft(w);
  const auto root = w.resource<SurvivorsUiState>().draft_root;
  ASSERT_TRUE(root);
  const auto* name = w.get<ecs::Name>(*root);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->value, kDraftRootName);
  // Guards against a root that was made but left nearly empty.
  EXPECT_GT(descendants(w, *root), 100u);
  build_soul_ascension_draft(w);
  EXPECT_EQ(w.resource<SurvivorsUiState>().draft_root, root) << "an unchanged key keeps the tree";

  // The viewport belongs to the key, so a new size builds a new tree and removes the old one.
  w.resource_mut<SurvivorsUiState>().viewport = {2560, 1440};
  build_soul_ascension_draft(w);
  const auto resized = w.resource<SurvivorsUiState>().draft_root;
  ASSERT_TRUE(resized);
  EXPECT_NE(resized, root);
  EXPECT_FALSE(w.is_alive(*root));
  // The canvas is 1280 x 900. The width would allow a scale of 2 and the height 1.6; the smaller
  // is used, and the 2560 - 2048 units left over are split evenly, 256 on each side.
  const frontend::CanvasTransform t = draft_canvas({2560, 1440});
  EXPECT_FLOAT_EQ(t.scale, 1.6f);
  EXPECT_FLOAT_EQ(t.offset_x, 256);
  EXPECT_FLOAT_EQ(t.offset_y, 0);

  w.resource_mut<SurvivorsUiState>().visible = false;
  build_soul_ascension_draft(w);
  EXPECT_FALSE(w.resource<SurvivorsUiState>().draft_root);
  EXPECT_FALSE(w.is_alive(*resized)) << "hiding despawns the tree";
}

// ---- the run HUD

TEST(RunHud, Lines) {
  SurvivorsUiSnapshot n;
  n.act = 2;
  n.difficulty = 2;
  // 75 seconds appear as 01:15, and the total of 605 further down as 10:05.
  n.act_seconds = 75;
  n.boss_pending = true;
  n.kills = 12;
  n.level = 7;
  n.total_seconds = 605;
  n.stat_points = 3;
  auto lines = run_hud_lines(n);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "ACT 2/5     HELL     01:15 / 04:00     BOSS");
  EXPECT_EQ(lines[0].size, 20.0f);
  EXPECT_EQ(lines[1].text, "12 KILLS     LEVEL 7     TOTAL 10:05     C: 3 STATS");
  EXPECT_EQ(lines[2].text, "N: TRAVEL AT EDGE     V: SHOP");
  EXPECT_EQ(run_hud_height(n), 76.0f);

  // A rolling world empties the hint line, which is then dropped, while the gear line comes in:
  // again three lines, but a height of 92 in place of 76.
  n.rolling_world = true;
  n.gear_sync = 2;
  n.boss_pending = false;
  n.stat_points = 0;
  // A difficulty outside the known ones is shown as NORMAL.
  n.difficulty = 9;
  lines = run_hud_lines(n);
  ASSERT_EQ(lines.size(), 3u) << "the empty hint line is left out";
  EXPECT_EQ(lines[0].text, "ACT 2/5     NORMAL     01:15 / 04:00");
  EXPECT_EQ(lines[1].text, "12 KILLS     LEVEL 7     TOTAL 10:05");
  EXPECT_EQ(lines[2].text, "LATEST RECEIVED GEAR CHECKPOINT SAVED");
  EXPECT_EQ(run_hud_height(n), 92.0f);
  // An unknown gear state gives an empty text.
  EXPECT_EQ(gear_sync_line(5), "");

  // The scale is the smaller of width / 1280 and height / 720, but at least 0.4. 600 / 1280 is
  // 0.46875, while 500 / 1280 would be 0.39 and is raised. The limits 512 and 288 are 0.4 of the
  // full size.
  EXPECT_FLOAT_EQ(run_hud_scale({640, 360}), 0.5f);
  EXPECT_FLOAT_EQ(run_hud_scale({600, 360}), 0.46875f);
  EXPECT_FLOAT_EQ(run_hud_scale({500, 360}), 0.4f) << "narrower than 512";
  EXPECT_FLOAT_EQ(run_hud_scale({1280, 280}), 0.4f) << "lower than 288";
}

TEST(RunHud, ShownInTheThreeDViewWithTheNativeHud) {
  ecs::World w;
  SurvivorsUiState s;
  s.snapshot.in_run = true;
  s.snapshot.gear_sync = 2;
  s.viewport = {640, 360};
  w.insert_resource(s);
  SceneState scene;
  scene.in_game = 1;
  w.insert_resource(scene);
  w.insert_resource(render_mode::RenderMode{0});
  // There is no NativeUi resource in the world yet, and the build has to cope with that.
  build_survivors_run_hud(w);
  EXPECT_FALSE(w.resource<SurvivorsUiState>().hud_root) << "without the native HUD";
  v2a_ui::NativeUi ui;
  ui.active = true;
  w.insert_resource(std::move(ui));
  build_survivors_run_hud(w);
  const auto root = w.resource<SurvivorsUiState>().hud_root;
  ASSERT_TRUE(root);
  const auto* node = w.get<engine::Node>(*root);
  ASSERT_TRUE(node);
  // At 640 x 360 the scale is 0.5, so the height of 92 that goes with gear_sync 2 becomes 46.
  EXPECT_EQ(node->height, engine::Val::px(46));
  EXPECT_EQ(node->width, engine::Val::px(340));
  // The left edge sits at half the screen, and a margin of minus half the width, 340 / 2, centres
  // the box.
  EXPECT_EQ(node->margin.left, engine::Val::px(-170));
  EXPECT_EQ(node->left, engine::Val::percent(50));
  build_survivors_run_hud(w);
  EXPECT_EQ(w.resource<SurvivorsUiState>().hud_root, root);
  // Each mode is left through 0 again, to show that the HUD comes back and that both modes remove
  // it on their own.
  for (std::uint8_t mode : {1, 2}) {
    w.resource_mut<render_mode::RenderMode>().mode = mode;
    build_survivors_run_hud(w);
    EXPECT_FALSE(w.resource<SurvivorsUiState>().hud_root) << "render mode " << int(mode);
    w.resource_mut<render_mode::RenderMode>().mode = 0;
    build_survivors_run_hud(w);
    EXPECT_TRUE(w.resource<SurvivorsUiState>().hud_root);
  }
  // The HUD shown now is a rebuilt one: the first tree was despawned, not just hidden.
  EXPECT_FALSE(w.is_alive(*root));
}

// ---- the report

TEST(SurvivorsDraftReport, MappingKeysAndLists) {
  SurvivorsUiState s = shown_draft();
  // Twice the canvas in both directions: scale 2 and no offset. The first card, at 90, 176 and 340
  // x 442 in size, is reported as x, y, width and height, all doubled.
  s.viewport = {2560, 1800};
  auto d = survivors_draft_json(s);
  EXPECT_EQ(d["cards"].size(), 3u);
  // The weapons and, beside them, the passive gifts.
  EXPECT_EQ(d["arsenal"].dump(),
            R"([{"evolved":false,"name":"Axe","rank":2},{"evolved":true,"name":"Storm","rank":6}])");
  EXPECT_EQ(d["passives"].dump(), R"([{"evolved":false,"name":"Iron Skin","rank":3}])");
  EXPECT_EQ(d["cards"][0]["rect_canvas"].dump(), "[180.0,352.0,680.0,884.0]") << "s 2, offset (0, 0)";
  // The height limits the scale to 1.2. The canvas is then 1536 wide and starts at 192, so the
  // card's x is 90 x 1.2 + 192 = 300.
  s.viewport = {1920, 1080};
  d = survivors_draft_json(s);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(d["cards"][0]["rect_canvas"][i].get<double>(), (std::array{300.0, 211.2, 408.0, 530.4})[i], 1e-4)
        << "s 1.2, offset (192, 0)";
  // An empty viewport still maps with the least scale, 0.05. The canvas of 64 x 45 is centred on
  // 0, so the offsets are negative and the reroll button's x is 132 x 0.05 - 32 = -25.4.
  s.viewport = {0, 0};
  s.snapshot.offers.clear();
  s.snapshot.weapons.clear();
  s.snapshot.passives.clear();
  d = survivors_draft_json(s);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(d["buttons"][0]["rect_canvas"][i].get<double>(), (std::array{-25.4, 10.3, 15.8, 2.75})[i], 1e-4)
        << "s 0.05, offset (-32, -22.5)";
  // Empty lists are written as [] and not left out, and the three buttons are reported even
  // without offers.
  EXPECT_EQ(d["cards"].dump(), "[]");
  EXPECT_EQ(d["arsenal"].dump(), "[]");
  EXPECT_EQ(d["passives"].dump(), "[]");
  EXPECT_EQ(d["buttons"].size(), 3u);
  const std::string text = d.dump();
  std::vector<std::string> keys;
  // The object yields its keys in alphabetical order, so a new key has to go into its alphabetical
  // place in the expected list.
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "act",       "act_seconds", "active",  "arsenal",  "banish_mode", "banishes",      "busy",
                      "buttons",   "cards",       "focus",   "in_run",   "kills",       "last_action",   "level",
                      "pad_hints", "passives",    "rerolls", "revision", "skips",       "total_seconds", "waiting"}));
  // The quotes are part of the search, so "act" cannot match inside "act_seconds".
  EXPECT_LT(text.find("\"act\""), text.find("\"act_seconds\""));
  EXPECT_LT(text.find("\"waiting\""), std::string::npos);
}

}  // namespace
}  // namespace skarvendel_host::app::survivors_ui

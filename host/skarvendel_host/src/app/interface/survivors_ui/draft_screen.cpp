/*
 * Draws the draft as one entity tree under a single root and rebuilds it only when a text key of
 * the state changes. The builder compares keys, removes the old root and, if the draft is visible,
 * lays the elements out in canvas coordinates and spawns them through the viewport's transform.
 * Rectangles and availability come from the input code, so what is lit matches what can be chosen.
 */
#include "app/interface/survivors_ui/draft_screen.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "app/interface/survivors_ui/arsenal_line.hpp"
#include "app/interface/survivors_ui/draft_input.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/render/ui.hpp"

namespace skarvendel_host::app::survivors_ui {

namespace {

using engine::Color;
using frontend::CanvasRect;
using frontend::MenuFace;

Color rgba(float r, float g, float b, float a) { return Color::srgba(r, g, b, a); }
Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}
const Color kBackdrop = rgba(0.004f, 0.004f, 0.006f, 0.79f);
const Color kGold = rgba(0.82f, 0.67f, 0.39f, 1);
const Color kParchment = rgba(0.93f, 0.89f, 0.79f, 1);
const Color kGrey = rgba(0.57f, 0.55f, 0.50f, 1);
const Color kBloodRed = rgba(0.78f, 0.29f, 0.19f, 1);
const Color kSteelBlue = rgba(0.47f, 0.66f, 0.72f, 1);
const Color kEmber = rgba(0.88f, 0.41f, 0.17f, 1);
const Color kUnlitPip = rgba(0.18f, 0.17f, 0.15f, 1);
const Color kPanelFill = rgba(0.027f, 0.025f, 0.025f, 1);

constexpr std::string_view kDot = "  \u00b7  ";

// The first match decides: banish mode colours all cards red, and an evolved offer is ember
// whatever its kind.
Color accent(const SurvivorsUiOffer& o, bool banish_mode) {
  if (banish_mode) return kBloodRed;
  if (o.evolved) return kEmber;
  if (o.kind == 1) return kSteelBlue;
  if (o.kind == 2) return kBloodRed;
  return kGold;
}

// Snapshot data that the layout draws has to be written here, or a change to it would leave the
// old screen standing.
void append_snapshot(std::string& key, const SurvivorsUiSnapshot& n) {
  auto out = std::back_inserter(key);
  fmt::format_to(out, "|{}|{}{}{}{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{},{}|{}", n.revision, n.in_run, n.active,
                 n.finished, n.busy, n.level, n.rerolls, n.skips, n.banishes, n.act, n.difficulty, n.act_seconds,
                 n.total_seconds, n.kills, n.boss_pending, n.stat_points, n.gear_sync, n.rolling_world,
                 n.world_origin.first, n.world_origin.second, n.world_seed);
  // Each text is preceded by its length, so different splits cannot give equal keys: "ab" and "c"
  // write 2:ab1:c, while "a" and "bc" write 1:a2:bc.
  for (const SurvivorsUiOffer& o : n.offers)
    fmt::format_to(out, "|o{}:{}{}:{}{}:{}{}/{}/{}/{}{}", o.name.size(), o.name, o.description.size(), o.description,
                   o.requirements.size(), o.requirements, o.rank, o.max_rank, o.kind, o.evolved, o.enabled);
  for (const auto* list : {&n.weapons, &n.passives})
    for (const SurvivorsUiWeapon& wpn : *list)
      fmt::format_to(out, "|{}{}:{}/{}/{}", list == &n.weapons ? 'w' : 'p', wpn.name.size(), wpn.name, wpn.rank,
                     wpn.max_rank, wpn.evolved);
}

}  // namespace

// Tests in the same order as the accent colour, leaving out banish mode, so label and colour
// agree.
std::string_view card_kind_label(const SurvivorsUiOffer& o) {
  if (o.evolved) return "LEGENDARY EVOLUTION";
  if (o.kind == 1) return "PASSIVE GIFT";
  if (o.kind == 2) return "BLOOD RITE";
  return o.rank >= 2 ? "WEAPON UPGRADE" : "NEW WEAPON";
}

std::string_view draft_hint(bool pad) {
  if (pad)
    return "D-pad move  \u00b7  A choose  \u00b7  X/Y cards 2/3  \u00b7  RB reroll  \u00b7  B skip  \u00b7  LB banish "
           "mode  \u00b7  Start pause";
  return "Click a card  \u00b7  1/2/3 choose  \u00b7  R reroll  \u00b7  Space skip  \u00b7  B banish mode  \u00b7  "
         "Shift+1/2/3 banish  \u00b7  Esc pause";
}

// The length is in bytes, so a non-ASCII letter in UTF-8 counts more than once towards the 19 that
// select the smaller size.
float card_name_size(std::string_view name) { return name.size() >= 19 ? 25.0f : 30.0f; }

// Keeps the row between 1 and 6 pips; a maximum rank of 0 still shows one.
std::uint32_t rank_pip_count(std::uint32_t max_rank) {
  return max_rank == 0 ? 1 : std::min<std::uint32_t>(max_rank, 6);
}

// The edges are added after the fill and lie inside the rectangle, so highlighting thickens them
// from 1 to 3 units without moving the panel's bounds.
void spawn_framed_panel(frontend::MenuBuilder& out, const CanvasRect& r, Color color, bool highlighted) {
  const float t = highlighted ? 3.0f : 1.0f;
  const Color c = with_alpha(color, highlighted ? 0.95f : 0.42f);
  out.rect(r, kPanelFill);
  out.rect({r.x0, r.y0, r.x1, r.y0 + t}, c);
  out.rect({r.x0, r.y1 - t, r.x1, r.y1}, c);
  out.rect({r.x0, r.y0, r.x0 + t, r.y1}, c);
  out.rect({r.x1 - t, r.y0, r.x1, r.y1}, c);
}

// The viewport belongs to the key because the canvas transform is applied when the elements are
// spawned; a resize must therefore rebuild them. A pending request enters by its revision alone,
// not its time, so waiting does not cause a rebuild each frame.
std::string draft_key(const SurvivorsUiState& s) {
  std::string key = fmt::format("{}|{}|{}|{}|{}|{}x{}", s.visible, s.focus, s.banish_mode, s.pad_in_use,
                                s.pending_action ? fmt::format("{}", s.pending_action->first) : std::string("-"),
                                s.viewport[0], s.viewport[1]);
  append_snapshot(key, s.snapshot);
  return key;
}

// Reads only the given state and spawns nothing. While a request is pending or the core is busy,
// cards and buttons are greyed and lose their highlight.
std::vector<frontend::MenuElement> layout_soul_ascension_draft(const SurvivorsUiState& s) {
  const SurvivorsUiSnapshot& n = s.snapshot;
  const bool waiting = n.busy || s.pending_action.has_value();
  const bool banish = s.banish_mode;
  frontend::MenuBuilder b;
  spawn_framed_panel(b, {55, 35, 1225, 884}, kGold, false);
  b.text({105, 57, 1175, 108}, "ZADI VIDEZIRIV", MenuFace::Display, 39, kParchment);
  b.text({100, 116, 1180, 149}, fmt::format("LEVEL {}{}CHOOSE YOUR NEXT GIFT", n.level + 1, kDot), MenuFace::Body, 22,
         kGold);

  // Card places are fixed, so with fewer than three offers the remaining places stay empty.
  const std::size_t cards = std::min<std::size_t>(n.offers.size(), 3);
  for (std::uint32_t i = 0; i < cards; ++i) {
    const SurvivorsUiOffer& o = n.offers[i];
    const CanvasRect r = card_rect(i);
    const float x0 = r.x0, x1 = r.x1;
    const bool selectable = !waiting && action_available(n, slot_action(i, banish));
    // A card keeps its focus frame even when it cannot be chosen, whereas the buttons below need
    // to be available as well.
    const bool focused = s.focus == i && !waiting;
    const Color a = accent(o, banish);
    spawn_framed_panel(b, r, selectable ? a : kGrey, focused);
    b.rect({x0 + 9, 185, x1 - 9, 233}, with_alpha(a, 0.12f));
    b.text({x0 + 16, 198, x1 - 16, 227}, std::string(card_kind_label(o)), MenuFace::Body, 16, a);
    b.text({x0 + 23, 253, x1 - 23, 332}, o.name, MenuFace::Display, card_name_size(o.name), kParchment);
    const std::uint32_t pips = rank_pip_count(o.max_rank);
    const float c = (x0 + x1) / 2;
    for (std::uint32_t k = 0; k < pips; ++k) {
      // Pips are 17 wide at a pitch of 26, starting 13 per pip left of the centre. On card 0 the
      // centre is 260, so three pips start at 221, 247 and 273.
      const float px = c - 13.0f * static_cast<float>(pips) + 26.0f * static_cast<float>(k);
      // The first `rank` pips are lit.
      b.rect({px, 333, px + 17, 340}, k < o.rank ? a : kUnlitPip);
    }
    b.text({x0 + 26, 359, x1 - 26, 461}, o.description, MenuFace::Body, 22, selectable ? kParchment : kGrey);
    b.text({x0 + 24, 478, x1 - 24, 542}, o.requirements, MenuFace::Body, 17, kGold);
    b.rect({x0 + 24, 556, x1 - 24, 557}, with_alpha(a, 0.55f));
    b.text({x0 + 24, 575, x1 - 24, 606}, fmt::format("{}  [{}]", banish ? "BANISH GIFT" : "CLAIM GIFT", i + 1),
           MenuFace::Display, 21, selectable ? a : kGrey);
  }

  // Must keep the slot order REROLL, SKIP, BANISH, since k picks the count, the slot and the
  // rectangle alike.
  const std::uint32_t counts[] = {n.rerolls, n.skips, n.banishes};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t slot = kRerollSlot + k;
    const bool available = !waiting && action_available(n, slot_action(slot, banish));
    const bool focused = s.focus == slot && available;
    // In banish mode the BANISH button stays red even while it is unavailable.
    const Color frame = slot == kBanishSlot && banish ? kBloodRed : available ? kGold : kGrey;
    const CanvasRect r = button_rect(k);
    spawn_framed_panel(b, r, frame, focused);
    const std::string_view name = k == 0 ? "REROLL" : k == 1 ? "SKIP" : banish ? "CANCEL BANISH" : "BANISH";
    b.text({r.x0 + 6, 673, r.x1 - 6, 711}, fmt::format("{}{}{}", name, kDot, counts[k]), MenuFace::Display, 22,
           available ? kParchment : kGrey);
  }

  // Waiting takes precedence over the banish text.
  const std::string_view status = waiting  ? "The fates are turning\u2026"
                                  : banish ? "Choose a card to banish for the rest of this hunt."
                                           : "Every claimed gift restores your life. A banished gift will not return "
                                             "this hunt.";
  b.text({92, 726, 1188, 750}, std::string(status), MenuFace::Body, 18, banish ? kBloodRed : kGrey);
  // The count is of weapons, while the names listed after it are the passive gifts; the weapons
  // get their own boxes below.
  b.text({92, 756, 1188, 779}, arsenal_line(static_cast<std::uint32_t>(n.weapons.size()), n.passives), MenuFace::Body,
         15, kGrey);

  // Six boxes 168 wide with gaps of 10, the last running from 996 to 1164. Places beyond the
  // weapon list read EMPTY SLOT.
  for (std::uint32_t k = 0; k < 6; ++k) {
    const float x0 = 106.0f + 178.0f * static_cast<float>(k);
    spawn_framed_panel(b, {x0, 787, x0 + 168, 839}, kGold, false);
    if (k < n.weapons.size()) {
      const SurvivorsUiWeapon& wpn = n.weapons[k];
      b.text({x0 + 7, 794, x0 + 161, 815}, wpn.name, MenuFace::Body, 13, kParchment);
      b.text({x0 + 7, 816, x0 + 161, 837},
             wpn.evolved ? std::string("VI*") : fmt::format("{} / {}", wpn.rank, wpn.max_rank), MenuFace::Body, 13,
             kGold);
    } else {
      b.text({x0 + 7, 794, x0 + 161, 815}, "EMPTY SLOT", MenuFace::Body, 13, with_alpha(kGrey, 0.45f));
    }
  }
  b.text({85, 852, 1195, 876}, std::string(draft_hint(s.pad_in_use)), MenuFace::Body, 14.5f, kGrey);
  // A member of a local is not moved implicitly on return, so without std::move the whole element
  // list would be copied.
  return std::move(b.out);
}

void build_soul_ascension_draft(ecs::World& w) {
  auto* state = w.get_resource<SurvivorsUiState>();
  if (!state) return;
  std::string key = draft_key(*state);
  // The state is only read up to here; mutable access is taken once a rebuild is certain.
  if (key == state->draft_signature) return;
  SurvivorsUiState& s = w.resource_mut<SurvivorsUiState>();
  // Stored before the visibility check, so a hidden draft also returns early on the next frame.
  s.draft_signature = std::move(key);
  if (s.draft_root) {
    // The root may already have been despawned elsewhere, so it is checked before use; the stored
    // handle is cleared either way.
    if (w.is_alive(*s.draft_root)) w.despawn(*s.draft_root);
    s.draft_root.reset();
  }
  if (!s.visible) return;
  const ecs::Entity root =
      w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                           .left = engine::Val::px(0),
                           .top = engine::Val::px(0),
                           .width = engine::Val::percent(100),
                           .height = engine::Val::percent(100)},
              engine::BackgroundColor{kBackdrop}, engine::GlobalZIndex{300}, ecs::Name{std::string(kDraftRootName)});
  s.draft_root = root;
  frontend::spawn_menu_elements(w, root, draft_canvas(s.viewport), layout_soul_ascension_draft(s),
                                w.get_resource<frontend::FrontendAssets>());
}

}  // namespace skarvendel_host::app::survivors_ui

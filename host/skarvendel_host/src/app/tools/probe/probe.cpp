/*
 * Reads the probe's text commands and carries them out on the running world: hiding objects by
 * name, switching material channels and writing JSON scene reports. ProbePlugin::build parses the
 * environment variable into the pending commands of ProbeState, and run_probe_command takes them
 * in PostUpdate. Commands first change the lasting state, then the visibility and channel passes
 * bring the world in line with it. Reports are built last, so they come after the changes of all
 * commands in the same batch, whatever their order.
 */
#include "app/tools/probe/probe.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/look/occlusion_fade/cutout_material.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/core/core_readers.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "files/atomic_write.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::probe {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::probe";
constexpr std::string_view kUsage =
    "probe: list PATH, hide TEXT, show TEXT|all, mat CHANNEL off|on [for TEXT], or graphics";

// Joins the words with single spaces, so several spaces in the original text become one. A start
// past the last word gives an empty string, which parse_probe_command treats as a missing
// argument.
std::string rest_of(std::span<const std::string> words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  return out;
}

// Built from kChannelWords, the table the parser searches, so the message lists the words that are
// accepted.
std::string material_usage() {
  std::string text = "probe mat: CHANNEL off|on [for TEXT]; channels: ";
  for (std::size_t i = 0; i < std::size(kChannelWords); ++i) {
    if (i) text += ", ";
    text += kChannelWords[i];
  }
  return text;
}

// Expects "mat" as the first word, which the caller has checked. "mat CHANNEL off for Old Gate"
// gives a switch-off with the filter "Old Gate"; its case is kept here and lowered in carry_out.
std::expected<ProbeCommand, std::string> parse_material(std::span<const std::string> words) {
  const auto fail = [] { return std::unexpected(material_usage()); };
  if (words.size() < 3) return fail();
  const auto* word = std::find(std::begin(kChannelWords), std::end(kChannelWords), words[1]);
  if (word == std::end(kChannelWords)) return fail();
  if (words[2] != "on" && words[2] != "off") return fail();
  // The word's position in kChannelWords becomes the enum value, so the table must keep the order
  // of MaterialChannel. channel_word relies on the same order in the other direction.
  MaterialCommand command{static_cast<MaterialChannel>(word - std::begin(kChannelWords)), words[2] == "on", {}};
  if (words.size() == 3) return command;
  // At least four words are present here, so words[3] can be read. A "for" with nothing after it
  // is refused.
  if (words[3] != "for" || words.size() < 5) return fail();
  command.filter = rest_of(words, 4);
  return command;
}

// Strips ASCII white space only, so the bytes of multi-byte characters at either end are kept.
std::string trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// There is no quoting: a name with spaces becomes several words, which rest_of joins again.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // The cast to unsigned char is needed because std::isspace is undefined for negative values,
    // which bytes above 0x7F can be where char is signed.
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// One code point of UTF-8 at `i`; invalid bytes come back as themselves with `valid` false.
struct CodePoint {
  // The defaults describe a failed decode, so returning {} tells the caller to step over one byte.
  char32_t value = 0;
  std::size_t size = 1;
  bool valid = false;
};
// The index must lie inside the string, since the first byte is read without a check.
CodePoint decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
  std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {};
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9 this leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t v = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {};
    v = (v << 6) | (c & 0x3F);
  }
  // Refuses three- and four-byte forms of values that fit in fewer bytes, values above 0x10FFFF
  // and the surrogate range. Two-byte forms of ASCII are already ruled out by the lead byte
  // starting at 0xC2.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return {};
  return {v, n, true};
}

// The reverse of decode, with the length chosen by the size of the value: 0xE9 becomes C3 A9.
// Values are not checked, so the caller has to pass a real code point.
void encode(std::string& out, char32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

locale_t utf8_locale() {
  // Created once on first use and kept for the rest of the process. An explicit locale keeps
  // lower_case independent of the process-wide one. If "C.UTF-8" is not installed, the "C" locale
  // takes over, where letters outside ASCII may keep their case.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

// JSON has no NaN or infinity, so those become null. Widening to double shows the exact float:
// 0.1f is written as 0.10000000149011612.
nlohmann::json f32_json(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nullptr; }

// A plain substring test, so both sides must be lower-case already. An empty pattern would match
// every name; the parser refuses empty text for "hide".
bool matches(const std::string& lower_name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return lower_name.find(p) != std::string::npos; });
}

// Changes only the state and leaves the world to the passes that follow. Text is lowered here,
// once, so the passes need to lower only the object names.
void carry_out(ProbeState& state, const ProbeCommand& command, std::vector<ListCommand>& lists) {
  auto log = module_logger(kModule);
  if (const auto* list = std::get_if<ListCommand>(&command)) {
    // Only queued, because the report has to wait until the passes have run.
    lists.push_back(*list);
  } else if (std::holds_alternative<GraphicsCommand>(command)) {
    fmt::print("{}\n", core::read_core_graphics_report_json());
    // Flushed so that a reader on a pipe gets the line at once.
    std::fflush(stdout);
  } else if (const auto* hide = std::get_if<HideCommand>(&command)) {
    const std::string pattern = lower_case(hide->text);
    log->info("probe: hide objects named '*{}*'", pattern);
    // Each pattern is kept once, so a single "show" is enough to undo repeated "hide" commands.
    if (std::find(state.hidden.begin(), state.hidden.end(), pattern) == state.hidden.end())
      state.hidden.push_back(pattern);
  } else if (const auto* show = std::get_if<ShowCommand>(&command)) {
    if (!show->text) {
      log->info("probe: show all");
      // Only the patterns are cleared; visibility_pass then gives the objects back their saved
      // visibility.
      state.hidden.clear();
    } else {
      const std::string pattern = lower_case(*show->text);
      log->info("probe: show objects named '*{}*'", pattern);
      // Removes only the identical pattern. With "door" hidden, showing "door_left" changes
      // nothing, as "door" still matches that object.
      std::erase(state.hidden, pattern);
    }
  } else if (const auto* mat = std::get_if<MaterialCommand>(&command)) {
    std::optional<std::string> filter;
    if (mat->filter) filter = lower_case(*mat->filter);
    log->info("probe: material {} {} {}", channel_word(mat->channel), mat->on ? "on" : "off",
              filter ? fmt::format("for '*{}*'", *filter) : std::string("for every lit material"));
    const ChannelOverride entry{mat->channel, filter};
    // An equal entry is removed before the new one is added, so repeating "off" leaves one entry
    // and "on" simply leaves none.
    std::erase(state.materials_off, entry);
    if (!mat->on) state.materials_off.push_back(entry);
  }
}

// Compares every named object with the hidden patterns and keeps the original visibility of those
// it hides. Saved entries mark the objects the probe is hiding, so an object that was hidden for
// another reason gets that same value back.
void visibility_pass(ecs::World& world, ProbeState& state) {
  std::vector<std::uint64_t> met;
  engine::render::detail::for_each<ecs::Entity, const ecs::Name&, ecs::Mut<engine::Visibility>>(world, [&](auto item) {
    auto& [entity, name, visibility] = item;
    // The empty check comes first to spare lowering every name when nothing is hidden.
    const bool hit = !state.hidden.empty() && matches(lower_case(name.value), state.hidden);
    const auto saved = state.saved_visibility.find(entity.bits);
    if (saved != state.saved_visibility.end()) {
      met.push_back(entity.bits);
      if (hit) {
        // Hides the object again if something else has changed its visibility since the last pass,
        // and writes only when the value differs.
        if (visibility.get() != engine::Visibility::Hidden) visibility.get_mut() = engine::Visibility::Hidden;
      } else {
        visibility.get_mut() = saved->second;
        state.saved_visibility.erase(saved);
      }
    } else if (hit) {
      met.push_back(entity.bits);
      // Must come before the overwrite; otherwise Hidden itself would be saved and the object
      // could not be brought back.
      state.saved_visibility.emplace(entity.bits, visibility.get());
      visibility.get_mut() = engine::Visibility::Hidden;
    }
  });
  // Drops the entries of entities the walk did not meet, such as despawned ones or those that lost
  // their name or visibility.
  std::erase_if(state.saved_visibility,
                [&](const auto& entry) { return std::find(met.begin(), met.end(), entry.first) == met.end(); });
}

// Total order of 32-bit floats, as their bits compare once the sign is folded in.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // For negative floats the shift gives 0x7FFFFFFF, which flips all bits but the sign, so larger
  // magnitudes sort lower; positive floats are unchanged. -1.0 becomes 0xC07FFFFF, below -0.0 at
  // 0xFFFFFFFF (-1), which is below +0.0 at 0. NaN gets a fixed place too, so the sort has a
  // consistent order.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Groups the entities by exact name and describes each group by its member nearest to the scene's
// anchor. The counts cover the whole group, while distance, position, vertices and material come
// from that one member.
nlohmann::json scene_report(ecs::World& world, const ProbeState& state) {
  const auto* scene = world.get_resource<SceneState>();
  const engine::Vec3 target = scene ? scene->anchor : engine::Vec3{};
  const auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  const auto* materials = world.get_resource<engine::Assets<engine::StandardMaterial>>();
  const auto* fades = world.get_resource<engine::Assets<occlusion_fade::OcclusionFadeMaterial>>();
  std::vector<ProbeGroup> groups;
  // Maps a name to a position in the vector rather than to a pointer, because the vector may move
  // its elements as it grows.
  std::map<std::string, std::size_t> index;
  engine::render::detail::for_each<ecs::Entity, const ecs::Name&, const engine::Visibility&,
                                   ecs::Opt<engine::InheritedVisibility>, ecs::Opt<engine::GlobalTransform>,
                                   ecs::Opt<engine::Mesh3d>, ecs::Opt<engine::MeshMaterial3d<engine::StandardMaterial>>,
                                   ecs::Opt<engine::MeshMaterial3d<occlusion_fade::OcclusionFadeMaterial>>>(
      world, [&](auto item) {
        auto& [entity, name, visibility, inherited, global, mesh, material, fade] = item;
        (void)visibility;
        auto [it, fresh] = index.emplace(name.value, groups.size());
        if (fresh) {
          ProbeGroup group;
          group.name = name.value;
          groups.push_back(std::move(group));
        }
        ProbeGroup& g = groups[it->second];
        ++g.count;
        if (inherited && inherited->get()) ++g.drawn;
        if (state.saved_visibility.contains(entity.bits)) ++g.hidden_by_probe;
        // An entity without a transform gets the largest float, so a member at a real position
        // takes its place; probe_list_entries writes this value as null.
        const float distance = global ? (global->translation() - target).length() : std::numeric_limits<float>::max();
        // The first member of a group fills the nearest fields whatever its distance. Later ones
        // need a strictly smaller distance, so ties keep the earlier entity and a NaN distance
        // never replaces it.
        if (!fresh && !(distance < g.nearest_distance)) return;
        g.nearest_distance = distance;
        g.nearest_position = global ? std::optional(global->translation()) : std::nullopt;
        const engine::Mesh* m = mesh && meshes ? meshes->get(mesh->handle) : nullptr;
        // Zero also stands for a missing mesh or one that is not in the store.
        g.nearest_vertices = m ? m->count_vertices() : 0;
        const engine::StandardMaterial* sm = material && materials ? materials->get(material->handle) : nullptr;
        const occlusion_fade::OcclusionFadeMaterial* fm = fade && fades ? fades->get(fade->handle) : nullptr;
        // The standard material is preferred when an entity has both kinds; null means neither was
        // found.
        g.nearest_material = sm   ? describe_material("standard", *sm, images)
                             : fm ? describe_material("occlusion fade", fm->base, images)
                                  : nlohmann::json(nullptr);
      });
  // Groups with a position come first, nearest first; equal distances and groups without a
  // position go by name. Names are unique among the groups, so the order does not depend on the
  // order of the entities.
  std::sort(groups.begin(), groups.end(), [](const ProbeGroup& a, const ProbeGroup& b) {
    if (a.nearest_position.has_value() != b.nearest_position.has_value()) return a.nearest_position.has_value();
    if (a.nearest_position && total_order_key(a.nearest_distance) != total_order_key(b.nearest_distance))
      return total_order_key(a.nearest_distance) < total_order_key(b.nearest_distance);
    return a.name < b.name;
  });

  nlohmann::json report;
  report["active"] = {{"hidden", state.hidden}, {"materials_off", material_switch_entries(state.materials_off)}};
  report["camera_target"] = nlohmann::json::array({f32_json(target.x), f32_json(target.y), f32_json(target.z)});
  report["game_tick"] = scene ? scene->tick : 0u;
  report["objects"] = probe_list_entries(std::move(groups));
  report["schema"] = 1;
  return report;
}

void write_report(const ListCommand& list, const nlohmann::json& report, std::uint32_t tick) {
  auto log = module_logger(kModule);
  std::string text;
  // The JSON library throws when a string is not valid UTF-8, which an object's name may be. The
  // error is logged and only this report is lost.
  try {
    text = report.dump(2);
  } catch (const nlohmann::json::exception& e) {
    log->error("probe: list {}: {}", list.path, e.what());
    return;
  }
  // With an output root the path goes through write_run_output; otherwise it is used as given.
  // Commands from parse_probe_command have no root set.
  const auto written = list.output_root ? write_run_output(*list.output_root, list.path, text)
                                        : files::write_file_atomic(list.path, text);
  if (!written) {
    log->error("probe: list {}: {}", list.path, written.error());
    return;
  }
  log->info("probe: list {} tick={}", list.path, tick);
}

}  // namespace

// The bounds check covers enum values made by a cast that have no word in the table.
std::string_view channel_word(MaterialChannel channel) {
  const auto index = static_cast<std::size_t>(channel);
  return index < std::size(kChannelWords) ? kChannelWords[index] : "unknown";
}

// Takes the groups by value so that names and material descriptions can be moved out. The order of
// the groups is kept, so the caller must sort them first.
nlohmann::json probe_list_entries(std::vector<ProbeGroup> groups) {
  nlohmann::json objects = nlohmann::json::array();
  for (ProbeGroup& g : groups) {
    nlohmann::json o;
    o["count"] = g.count;
    o["drawn"] = g.drawn;
    o["hidden_by_probe"] = g.hidden_by_probe;
    o["name"] = std::move(g.name);
    // The largest float is the mark for "no transform", so it becomes null, as do infinity and
    // NaN.
    const bool near = std::isfinite(g.nearest_distance) && g.nearest_distance < std::numeric_limits<float>::max();
    o["nearest_distance"] = near ? f32_json(g.nearest_distance) : nlohmann::json(nullptr);
    o["nearest_material"] = std::move(g.nearest_material);
    const auto& p = g.nearest_position;
    o["nearest_position"] =
        p ? nlohmann::json::array({f32_json(p->x), f32_json(p->y), f32_json(p->z)}) : nlohmann::json(nullptr);
    o["nearest_vertices"] = g.nearest_vertices;
    objects.push_back(std::move(o));
  }
  return objects;
}

// A null "for" marks a switch without a name filter.
nlohmann::json material_switch_entries(std::span<const ChannelOverride> switches) {
  nlohmann::json off = nlohmann::json::array();
  for (const ChannelOverride& o : switches)
    off.push_back({{"channel", channel_word(o.channel)}, {"for", o.filter ? nlohmann::json(*o.filter) : nullptr}});
  return off;
}

// Used for object names and for patterns alike, so both are changed by the same rules before they
// are compared. Each character is mapped to a single one: "Old É" becomes "old é".
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = decode(text, i);
    if (!c.valid) {
      // An invalid byte is copied as it is and decoding resumes at the next one, so a damaged name
      // can still match on its readable parts.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    // ASCII is lowered directly, without the locale.
    if (c.value < 0x80)
      out.push_back(static_cast<char>(c.value >= 'A' && c.value <= 'Z' ? c.value + 32 : c.value));
    else
      encode(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c.value), utf8_locale())));
    i += c.size;
  }
  return out;
}

// Verbs are case-sensitive and must be the first word. Nothing is carried out here: a failure
// returns the usage text that fits the verb, or the general one for an unknown verb.
std::expected<ProbeCommand, std::string> parse_probe_command(std::span<const std::string> words) {
  if (words.empty()) return std::unexpected(std::string(kUsage));
  const std::string& verb = words[0];
  const std::string rest = rest_of(words, 1);
  if (verb == "list") {
    if (rest.empty()) return std::unexpected(std::string("probe list: PATH"));
    return ListCommand{rest, std::nullopt};
  }
  if (verb == "hide") {
    if (rest.empty()) return std::unexpected(std::string("probe hide: TEXT in the object's name"));
    return HideCommand{rest};
  }
  if (verb == "show") {
    if (rest.empty()) return std::unexpected(std::string("probe show: TEXT or all"));
    // "all" is a reserved word: the command then carries no text, which carry_out takes as
    // clearing every pattern.
    if (rest == "all") return ShowCommand{};
    return ShowCommand{rest};
  }
  if (verb == "mat") return parse_material(words);
  if (verb == "graphics") {
    if (!rest.empty()) return std::unexpected(std::string("probe graphics: no arguments"));
    return GraphicsCommand{};
  }
  return std::unexpected(std::string(kUsage));
}

// Commands are separated by semicolons, so a path or name given this way cannot contain one. Empty
// pieces are skipped: "hide door;;show all" gives two commands.
std::vector<ProbeCommand> parse_probe_variable(std::string_view value) {
  std::vector<ProbeCommand> commands;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(';', start), value.size());
    const std::string piece = trim(value.substr(start, end - start));
    // After the last piece, end equals the size, so start passes it and the loop ends. For "a;b"
    // start goes 0, 2, 4 with a size of 3.
    start = end + 1;
    if (piece.empty()) continue;
    const auto words = split_words(piece);
    // A piece that cannot be parsed is logged and skipped, and the commands after it still count.
    if (auto command = parse_probe_command(words))
      commands.push_back(std::move(*command));
    else
      module_logger(kModule)->error("SKARVENDEL_PROBE: '{}': {}", piece, command.error());
  }
  return commands;
}

void run_probe_command(ecs::World& world) {
  auto* state = world.get_resource_mut<ProbeState>();
  if (!state) return;
  std::vector<ProbeCommand> taken = std::move(state->pending);
  // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly to
  // keep commands from running twice.
  state->pending.clear();
  // With no new commands the passes still run while the state is not idle, so objects and
  // materials that appear later are covered too.
  if (taken.empty() && state->idle()) return;
  std::vector<ListCommand> lists;
  for (const ProbeCommand& command : taken) carry_out(*state, command, lists);
  // Both passes come after all the commands and before the report, which reads the saved
  // visibilities and the switched materials.
  visibility_pass(world, *state);
  channel_view_pass(world, *state);
  if (lists.empty()) return;
  const auto* scene = world.get_resource<SceneState>();
  // Built once and shared, so all lists of one batch get the same content.
  const nlohmann::json report = scene_report(world, *state);
  for (const ListCommand& list : lists) write_report(list, report, scene ? scene->tick : 0);
}

void ProbePlugin::build(engine::App& app) {
  // getenv returns null when the variable is not set; the probe then starts with no commands.
  const char* value = std::getenv("SKARVENDEL_PROBE");
  ProbeState state;
  if (value) state.pending = parse_probe_variable(value);
  // Inserted even without the variable, because run_probe_command does nothing when the resource
  // is missing.
  app.insert_resource(std::move(state));
  app.add_systems(engine::PostUpdate,
                  ecs::system(&run_probe_command, "skarvendel_host::app::probe::run_probe_command"));
}

}  // namespace skarvendel_host::app::probe

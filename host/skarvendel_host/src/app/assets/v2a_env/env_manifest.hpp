/*
 * Holds the manifest as plain value records and, further down, the tables that tie each member to
 * its name in the JSON. EnvFile is the root: its maps own the models, materials and level sets
 * under their names, and a level refers to a material by such a name, not by pointer. The tables
 * decide what the reader demands, the member initialisers fill in what a file leaves out, and
 * check_env_file then judges the values of the scale, models and materials. A new field therefore
 * needs a member with a sensible initial value, an entry in the record's table and, where its
 * range matters, a check.
 */
#pragma once
// The environment manifest env/env.resolved.json of the conversion cache: its records (`EnvFile` with
// its models, materials and level art sets), the reader, the environment's value checks and the loader.
//   read_env_file(text)           -> EnvFile or the reader's error (kinds of values only)
//   check_env_file(file)          -> the first value the environment does not accept, as its error text
//   read_env_manifest(path)       -> none for a missing file, else the checked EnvFile or an error text
//   load_env_contract(path)       -> the same, logging a refused file as "V2A environment ignored: ..."
//   level_uses_material(file, m)  -> whether a level other than the town names m for ground or walls
// Records are read by the shared rules of app/frame/manifest/records.hpp; RecordInfo below lists each field
// with its presence, and the member initialisers are the defaults.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::v2a_env {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using IVec4 = std::array<std::int32_t, 4>;

// ---- models

struct EnvSocket {
  // Must not be empty and must be unique within its contract; two models may use the same socket
  // name.
  std::string name;
  Vec3 at{};
  // The zero default is shorter than check_env_file accepts, so a contract socket without a
  // direction can be read but is then refused.
  Vec3 direction{0.0f, 0.0f, 0.0f};
  std::string purpose;
  // None means that the file gave no width, which is not the same as a width of 0.
  std::optional<float> width_m;
  friend bool operator==(const EnvSocket&, const EnvSocket&) = default;
};

// One detail level of a model. A triangle count of 0 or an empty glb makes check_env_file refuse
// the whole file.
struct EnvLod {
  std::string glb;
  std::uint32_t triangles = 0;
  // 64 hexadecimal digits in either letter case; the check covers this form, not the content of
  // the glb.
  std::string sha256;
  // Has to be finite and greater than that of the entry before: 0, 10, 25 passes, 0, 10, 10 does
  // not.
  float distance_tiles = 0.0f;
  friend bool operator==(const EnvLod&, const EnvLod&) = default;
};

// The conventions are kept as text, so an unknown one gets through the reader and is refused by
// check_env_file with the model's name. Accepted are "metres", up "+Y", forward "+Z",
// representation "triangles", and "authored" or "ground_footprint" as the pivot.
struct EnvModelContract {
  std::string units;
  std::string pivot;
  std::string up;
  std::string forward;
  // All four numbers must be finite; their sign and order are not restricted.
  Vec4 footprint{};
  std::vector<EnvSocket> sockets;
  std::vector<EnvLod> lods;  // in order of rising distance_tiles
  std::string rt_representation;
  friend bool operator==(const EnvModelContract&, const EnvModelContract&) = default;
};

struct EnvModel {
  std::string glb;
  // Each component must be finite and lie strictly below its partner in bounds_max. The zero
  // defaults of the pair would fail that test, but the reader requires both fields.
  Vec3 bounds_min{};
  Vec3 bounds_max{};
  // When none, the placement, socket and detail level checks are skipped for this model.
  std::optional<EnvModelContract> contract;
  friend bool operator==(const EnvModel&, const EnvModel&) = default;
};

// ---- level art sets

enum class LocalLightKind : std::uint8_t { HouseSpill, Window, Doorway, Torch, Candle, Brazier };

// The initial kind serves objects built in code; in a manifest the kind has to be written out.
struct LocalLightAnchor {
  Vec3 at{};
  LocalLightKind kind = LocalLightKind::HouseSpill;
  friend bool operator==(const LocalLightAnchor&, const LocalLightAnchor&) = default;
};

struct GroundLayer {
  // A key of EnvFile::materials in spirit: level_uses_material compares it as exact text.
  std::string material;
  // Colour and patch stay none when left out, so code using a layer must test them before reading.
  std::optional<Vec3> color;
  std::optional<Vec2> patch;
  float noise = 0.45f;
  friend bool operator==(const GroundLayer&, const GroundLayer&) = default;
};

// Only the colour is demanded from the file. A class without models is valid to the reader and
// arrives with an empty list.
struct CardClass {
  std::string label;
  Vec3 color{};
  std::vector<std::string> models;
  float scale = 1.0f;
  float spacing = 2.3f;
  float min_coverage = 0.03f;
  friend bool operator==(const CardClass&, const CardClass&) = default;
};

// The file must give the model and the position; an entry with just these two stands unturned at
// scale 1, hides nothing and has no lights.
struct Place {
  std::string model;
  std::string label;
  Vec2 at{};
  float yaw = 0.0f;
  float scale = 1.0f;
  std::vector<IVec4> hide;
  std::vector<LocalLightAnchor> lights;
  friend bool operator==(const Place&, const Place&) = default;
};

struct BridgeSpec {
  std::string model;
  float scale = 1.0f;
  float yaw = 0.0f;
  friend bool operator==(const BridgeSpec&, const BridgeSpec&) = default;
};

// Both values have defaults, so an empty object in the file still yields this water, whereas a
// level without the field has none.
struct WaterSpec {
  Vec4 color{0.05f, 0.08f, 0.09f, 0.88f};
  float roughness = 0.06f;
  friend bool operator==(const WaterSpec&, const WaterSpec&) = default;
};

// Every field may be left out: an empty object becomes a level without ground, walls, places,
// cards, bridge or water, with a smoothing of 1 and a subdivision of 2. The level's name is not
// stored here; it is the key in EnvFile::levels, where "town" gets special treatment in
// level_uses_material.
struct EnvLevel {
  std::vector<GroundLayer> ground;
  std::optional<std::string> walls;
  std::vector<Place> place;
  std::vector<CardClass> cards;
  std::optional<BridgeSpec> bridge;
  std::uint32_t ground_smooth = 1;
  std::uint32_t ground_subdiv = 2;
  std::optional<WaterSpec> water;
  // Each entry is a single byte, so it can hold 0 to 255.
  std::vector<std::uint8_t> levels;
  friend bool operator==(const EnvLevel&, const EnvLevel&) = default;
};

// ---- file and materials

struct EnvHeightContract {
  bool validated = false;
  std::string polarity;
  float depth_scale_m = 0.0f;
  friend bool operator==(const EnvHeightContract&, const EnvHeightContract&) = default;
};

// The normal convention of a material record without one: the converter's own.
std::string default_normal_convention();

// Besides its text references a material carries numbers that check_env_file limits; one bad
// material refuses the whole file, not just itself.
struct EnvMaterial {
  std::optional<std::string> albedo;
  std::optional<std::string> normal;
  std::optional<std::string> orm;
  std::optional<std::string> height;
  std::optional<EnvHeightContract> height_contract;
  // Either "v2a_directx" or "tangent_positive_y"; other text is refused.
  std::string normal_convention = default_normal_convention();
  // Must be finite and above 0, so a repeat of 0 cannot get past the check.
  float repeat_m = 4.0f;
  // No component may be negative, but values above 1 are accepted.
  Vec3 tint{1.0f, 1.0f, 1.0f};
  // From 0 to 1, both ends included.
  float roughness = 0.9f;
  std::optional<Vec3> albedo_mean;
  friend bool operator==(const EnvMaterial&, const EnvMaterial&) = default;
};

// The maps are ordered by name, so with several bad entries the one reported does not depend on
// their order in the JSON.
struct EnvFile {
  // Must be finite and above 0. With the default, 4 metres make 4 * 0.75 = 3 tiles.
  float scale = 0.75f;  // tiles per metre
  std::map<std::string, EnvModel> models;
  std::map<std::string, EnvMaterial> materials;
  std::map<std::string, EnvLevel> levels;
  friend bool operator==(const EnvFile&, const EnvFile&) = default;
};

// Success here does not mean that the values are usable: a negative scale is still a number and
// passes until check_env_file sees it.
std::expected<EnvFile, manifest::ReadError> read_env_file(std::string_view text);
// The environment's acceptance rules: the scale, then every model, then every material, in map order.
std::expected<void, std::string> check_env_file(const EnvFile& file);
// There are three outcomes: an error text, a value holding none for a missing file, and a value
// holding the checked file. Test the outer result before the inner one.
std::expected<std::optional<EnvFile>, std::string> read_env_manifest(const std::filesystem::path& path);
std::optional<EnvFile> load_env_contract(const std::filesystem::path& path);
// True when a level other than "town" names `material` as one of its ground layers or as its walls (the
// stone surfaces of the dungeons).
bool level_uses_material(const EnvFile& file, std::string_view material);

}  // namespace skarvendel_host::app::v2a_env

namespace skarvendel_host::app::manifest {

// These specialisations must be visible before read_json is instantiated for EnvFile, which is why
// they stand in the same header as the records. `field` pairs the JSON name with the member, and
// an entry without a Presence is optional and keeps the member's initial value.
template <>
struct RecordInfo<v2a_env::EnvSocket> {
  using R = v2a_env::EnvSocket;
  static constexpr std::string_view name = "EnvSocket";
  static constexpr auto fields =
      std::tuple{field("name", &R::name, Presence::Required), field("at", &R::at, Presence::Required),
                 field("direction", &R::direction), field("purpose", &R::purpose), field("width_m", &R::width_m)};
};

// No entry is optional, so the initial values in EnvLod do not hide an omission.
template <>
struct RecordInfo<v2a_env::EnvLod> {
  using R = v2a_env::EnvLod;
  static constexpr std::string_view name = "EnvLod";
  static constexpr auto fields = std::tuple{
      field("glb", &R::glb, Presence::Required), field("triangles", &R::triangles, Presence::Required),
      field("sha256", &R::sha256, Presence::Required), field("distance_tiles", &R::distance_tiles, Presence::Required)};
};

// Sockets and detail levels may be omitted; the empty lists then pass check_env_file.
template <>
struct RecordInfo<v2a_env::EnvModelContract> {
  using R = v2a_env::EnvModelContract;
  static constexpr std::string_view name = "EnvModelContract";
  // clang-format off
  static constexpr auto fields = std::tuple{
      field("units", &R::units, Presence::Required),         field("pivot", &R::pivot, Presence::Required),
      field("up", &R::up, Presence::Required),               field("forward", &R::forward, Presence::Required),
      field("footprint", &R::footprint, Presence::Required), field("sockets", &R::sockets),
      field("lods", &R::lods),                               field("rt_representation", &R::rt_representation, Presence::Required)};
  // clang-format on
};

// Both bounds are required even for a model without a contract, because they are checked in either
// case.
template <>
struct RecordInfo<v2a_env::EnvModel> {
  using R = v2a_env::EnvModel;
  static constexpr std::string_view name = "EnvModel";
  static constexpr auto fields =
      std::tuple{field("glb", &R::glb, Presence::Required), field("bounds_min", &R::bounds_min, Presence::Required),
                 field("bounds_max", &R::bounds_max, Presence::Required), field("contract", &R::contract)};
};

template <>
struct EnumInfo<v2a_env::LocalLightKind> {
  using K = v2a_env::LocalLightKind;
  static constexpr std::string_view name = "LocalLightKind";
  // The size must match the number of pairs. If it were larger, the spare entry would be an empty
  // name that maps to HouseSpill, the enumerator with value 0; if it were smaller, the table would
  // not compile. A new light kind needs its pair and a size of 7.
  static constexpr std::array<std::pair<std::string_view, K>, 6> variants{{{"house_spill", K::HouseSpill},
                                                                           {"window", K::Window},
                                                                           {"doorway", K::Doorway},
                                                                           {"torch", K::Torch},
                                                                           {"candle", K::Candle},
                                                                           {"brazier", K::Brazier}}};
};

template <>
struct RecordInfo<v2a_env::LocalLightAnchor> {
  using R = v2a_env::LocalLightAnchor;
  static constexpr std::string_view name = "LocalLightAnchor";
  static constexpr auto fields =
      std::tuple{field("at", &R::at, Presence::Required), field("kind", &R::kind, Presence::Required)};
};

template <>
struct RecordInfo<v2a_env::GroundLayer> {
  using R = v2a_env::GroundLayer;
  static constexpr std::string_view name = "GroundLayer";
  static constexpr auto fields =
      std::tuple{field("material", &R::material, Presence::Required), field("color", &R::color),
                 field("patch", &R::patch), field("noise", &R::noise)};
};

// The colour is required although the member has an initial value: a class without one is an
// error, not black.
template <>
struct RecordInfo<v2a_env::CardClass> {
  using R = v2a_env::CardClass;
  static constexpr std::string_view name = "CardClass";
  static constexpr auto fields =
      std::tuple{field("label", &R::label),     field("color", &R::color, Presence::Required),
                 field("models", &R::models),   field("scale", &R::scale),
                 field("spacing", &R::spacing), field("min_coverage", &R::min_coverage)};
};

template <>
struct RecordInfo<v2a_env::Place> {
  using R = v2a_env::Place;
  static constexpr std::string_view name = "Place";
  static constexpr auto fields = std::tuple{field("model", &R::model, Presence::Required),
                                            field("label", &R::label),
                                            field("at", &R::at, Presence::Required),
                                            field("yaw", &R::yaw),
                                            field("scale", &R::scale),
                                            field("hide", &R::hide),
                                            field("lights", &R::lights)};
};

template <>
struct RecordInfo<v2a_env::BridgeSpec> {
  using R = v2a_env::BridgeSpec;
  static constexpr std::string_view name = "BridgeSpec";
  static constexpr auto fields =
      std::tuple{field("model", &R::model, Presence::Required), field("scale", &R::scale), field("yaw", &R::yaw)};
};

// With no required entry, an empty object is a valid record here.
template <>
struct RecordInfo<v2a_env::WaterSpec> {
  using R = v2a_env::WaterSpec;
  static constexpr std::string_view name = "WaterSpec";
  static constexpr auto fields = std::tuple{field("color", &R::color), field("roughness", &R::roughness)};
};

template <>
struct RecordInfo<v2a_env::EnvLevel> {
  using R = v2a_env::EnvLevel;
  static constexpr std::string_view name = "EnvLevel";
  // clang-format off
  static constexpr auto fields = std::tuple{
      field("ground", &R::ground), field("walls", &R::walls),
      field("place", &R::place),   field("cards", &R::cards),
      field("bridge", &R::bridge), field("ground_smooth", &R::ground_smooth),
      field("ground_subdiv", &R::ground_subdiv), field("water", &R::water),
      field("levels", &R::levels)};
  // clang-format on
};

template <>
struct RecordInfo<v2a_env::EnvHeightContract> {
  using R = v2a_env::EnvHeightContract;
  static constexpr std::string_view name = "EnvHeightContract";
  // A contract that omits "validated" is a read error and is not taken as false.
  static constexpr auto fields = std::tuple{field("validated", &R::validated, Presence::Required),
                                            field("polarity", &R::polarity, Presence::Required),
                                            field("depth_scale_m", &R::depth_scale_m, Presence::Required)};
};

// The three texture references may be null or missing from the object, but the array form must hold them.
template <>
struct RecordInfo<v2a_env::EnvMaterial> {
  using R = v2a_env::EnvMaterial;
  static constexpr std::string_view name = "EnvMaterial";
  // When "normal_convention" is absent, the member keeps what default_normal_convention returned,
  // and that text goes through the same check as a written one.
  static constexpr auto fields = std::tuple{field("albedo", &R::albedo, Presence::SequenceRequired),
                                            field("normal", &R::normal, Presence::SequenceRequired),
                                            field("orm", &R::orm, Presence::SequenceRequired),
                                            field("height", &R::height),
                                            field("height_contract", &R::height_contract),
                                            field("normal_convention", &R::normal_convention),
                                            field("repeat_m", &R::repeat_m),
                                            field("tint", &R::tint),
                                            field("roughness", &R::roughness),
                                            field("albedo_mean", &R::albedo_mean)};
};

// Nothing is required at the top, so an empty object reads as a file with scale 0.75 and three
// empty maps, which check_env_file accepts.
template <>
struct RecordInfo<v2a_env::EnvFile> {
  using R = v2a_env::EnvFile;
  static constexpr std::string_view name = "EnvFile";
  static constexpr auto fields = std::tuple{field("scale", &R::scale), field("models", &R::models),
                                            field("materials", &R::materials), field("levels", &R::levels)};
};

}  // namespace skarvendel_host::app::manifest

// The environment manifest: the typed reader's rules on small snippets, the environment's acceptance
// checks, and a whole manifest as the converter lays it out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "manifest_cases.hpp"

namespace skarvendel_host::app::v2a_env {
namespace {

namespace fs = std::filesystem;

// The raw-string pieces below are std::string, and operator+ between a std::string and a
// std::string_view does not exist before C++26, so snippets pass through this copy before they are
// joined.
std::string s(std::string_view v) { return std::string(v); }
// Wraps one model record, keyed or positional, as the only entry "m" of an otherwise empty file.
// The text goes in unchecked, so malformed or null records can be tried too. The refusals in the
// acceptance test start with this name, as in "m: invalid model bounds".
std::string model(std::string_view json) { return R"({"models":{"m":)" + s(json) + "}}"; }
// The model around the contract is valid on its own: it has a file name and bounds one unit wide
// on the three axes. A refusal therefore comes from the contract text handed in, which may also be
// "null" or an array.
std::string with_contract(std::string_view json) {
  return model(R"({"glb":"a.glb","bounds_min":[0,0,0],"bounds_max":[1,1,1],"contract":)" + s(json) + "}");
}
// The six members a contract cannot do without, held without the enclosing braces so that a caller
// can append a list after them. A caller adds "{" in front and "}" behind, or uses the two helpers
// below. Dropping a member here would turn the socket and LOD cases into "missing field" errors.
const std::string kContractHead =
    R"("units":"metres","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1,1],"rt_representation":"triangles")";
// The argument is the inside of the list, so it can hold one socket, several separated by commas,
// or a socket in positional form such as ["s"].
std::string with_sockets(std::string_view sockets) {
  return with_contract("{" + kContractHead + R"(,"sockets":[)" + s(sockets) + "]}");
}
// Works as with_sockets does, for the list of LODs. The two lists are not combined by these
// helpers; a case that needs something else next to the contract's head spells the JSON out.
std::string with_lods(std::string_view lods) {
  return with_contract("{" + kContractHead + R"(,"lods":[)" + s(lods) + "]}");
}
// One level named "l". The level text can be "{}", since a level has no required member.
std::string level(std::string_view json) { return R"({"levels":{"l":)" + s(json) + "}}"; }
// The argument is one or more placements without the surrounding brackets. "[]" therefore gives
// "place":[[]], a single placement with no elements, and not an empty list.
std::string place(std::string_view json) { return level(R"({"place":[)" + s(json) + "]}"); }
// The placement around the lights has just its two required members, model and at, so what is
// refused is the light text.
std::string anchor(std::string_view json) { return place(R"({"model":"m","at":[0,0],"lights":[)" + s(json) + "]}"); }
// The one material is named "mat", which is the prefix of the material refusals in the acceptance
// test.
std::string material(std::string_view json) { return R"({"materials":{"mat":)" + s(json) + "}}"; }
// 64 hexadecimal digits, the length the check asks of a digest. The digest cases vary from this by
// length, by case or by one character outside the hexadecimal range.
const std::string kSha(64, 'a');

using manifest::test_cases::ReadCase;

// The default has to be the same by both routes into a material: the keyed form that omits the
// member and the positional form that stops after three elements. Both are compared as whole
// structs with a material that names the convention, so a difference in another default would fail
// here as well.
TEST(EnvManifestReader, AMaterialWithoutNormalConventionReadsAsTheConvertersOwn) {
  EXPECT_EQ(default_normal_convention(), "v2a_directx");
  for (const std::string_view record : {R"({"albedo":"a.png"})", R"(["a.png",null,null])"}) {
    const auto keyed_or_positional = read_env_file(material(record));
    ASSERT_TRUE(keyed_or_positional) << record;
    const auto explicit_one = read_env_file(material(R"({"albedo":"a.png","normal_convention":"v2a_directx"})"));
    ASSERT_TRUE(explicit_one);
    EXPECT_EQ(keyed_or_positional->materials.at("mat"), explicit_one->materials.at("mat")) << record;
  }
}

// The last string of a case is the expected message, without a position; an empty one means the
// text must be read. A positional record may stop early when the elements left out have defaults,
// so a model of three elements passes. The length in a refusal counts defaulted elements too: a
// contract of five elements is reported as length 7, because the sixth and seventh take their
// defaults and the eighth, rt_representation, is the first that cannot. Unknown members are
// skipped, but their contents must still be valid JSON.
TEST(EnvManifestReader, ReadsOrRefusesEachSnippetWithItsMessage) {
  // clang-format off
  const ReadCase cases[] = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"model without contract", model(R"({"glb":"a.glb","bounds_min":[0,0,0],"bounds_max":[1,1,1]})"), ""},
      {"null contract", with_contract("null"), ""},
      {"model as three elements", model(R"(["a.glb",[0,0,0],[1,1,1]])"), ""},
      {"model as two elements", model(R"(["a.glb",[0,0,0]])"), "invalid length 2, expected struct EnvModel with 4 elements"},
      {"model as five elements", model(R"(["a.glb",[0,0,0],[1,1,1],null,1])"), "trailing element, expected struct EnvModel with 4 elements"},
      {"model as a number", model("5"), "invalid type: integer `5`, expected struct EnvModel"},
      {"number in glb", model(R"({"glb":1,"bounds_min":[0,0,0],"bounds_max":[1,1,1]})"), "invalid type: integer `1`, expected a string"},
      {"first missing field named", model(R"({"bounds_min":[0,0,0]})"), "missing field `glb`"},
      {"contract without lists", with_contract("{" + kContractHead + "}"), ""},
      {"contract without rt_representation", with_contract(R"({"units":"metres","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1,1]})"),
       "missing field `rt_representation`"},
      {"contract as five elements", with_contract(R"(["metres","authored","+Y","+Z",[0,0,1,1]])"),
       "invalid length 7, expected struct EnvModelContract with 8 elements"},
      {"footprint of three", with_contract(R"({"units":"metres","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1],"rt_representation":"triangles"})"),
       "invalid length 3, expected an array of length 4"},
      {"socket with name and at", with_sockets(R"({"name":"s","at":[0,0,0]})"), ""},
      {"socket with two-element at", with_sockets(R"({"name":"s","at":[0,0]})"), "invalid length 2, expected an array of length 3"},
      {"socket with four-element at", with_sockets(R"({"name":"s","at":[0,0,0,0]})"), "trailing element, expected an array of length 3"},
      {"socket as one element", with_sockets(R"(["s"])"), "invalid length 1, expected struct EnvSocket with 5 elements"},
      {"null width", with_sockets(R"({"name":"s","at":[0,0,0],"width_m":null})"), ""},
      {"null purpose", with_sockets(R"({"name":"s","at":[0,0,0],"purpose":null})"), "invalid type: null, expected a string"},
      {"fractional triangles", with_lods(R"({"glb":"l.glb","triangles":12.0,"sha256":"x","distance_tiles":1})"),
       "invalid type: floating point `12.0`, expected u32"},
      {"negative triangles", with_lods(R"({"glb":"l.glb","triangles":-1,"sha256":"x","distance_tiles":1})"),
       "invalid value: integer `-1`, expected u32"},
      {"exponent triangles", with_lods(R"({"glb":"l.glb","triangles":1e2,"sha256":"x","distance_tiles":1})"),
       "invalid type: floating point `1e2`, expected u32"},
      {"triangles beyond u32", with_lods(R"({"glb":"l.glb","triangles":4294967296,"sha256":"x","distance_tiles":1})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"triangles beyond u64", with_lods(R"({"glb":"l.glb","triangles":99999999999999999999,"sha256":"x","distance_tiles":1})"),
       "invalid value: integer `99999999999999999999`, expected u32"},
      {"string triangles", with_lods(R"({"glb":"l.glb","triangles":"3","sha256":"x","distance_tiles":1})"),
       "invalid type: string \"3\", expected u32"},
      {"triangles twice", with_lods(R"({"glb":"l.glb","triangles":1,"triangles":2,"sha256":"x","distance_tiles":1})"),
       "duplicate field `triangles`"},
      {"lod as three elements", with_lods(R"(["l.glb",1,"x"])"), "invalid length 3, expected struct EnvLod with 4 elements"},
      {"unknown members at every level",
       R"({"x":[{"deep":[1,{"a":null}]}],"models":{"m":{"glb":"a.glb","y":{},"bounds_min":[0,0,0],"bounds_max":[1,1,1],"contract":{)" + kContractHead +
           R"(,"z":"?","lods":[{"glb":"l","triangles":1,"sha256":"x","distance_tiles":1,"w":[true]}]}}}})",
       ""},
      {"empty level", level("{}"), ""},
      {"card class with color only", level(R"({"cards":[{"color":[1,1,1]}]})"), ""},
      {"card class without color", level(R"({"cards":[{"label":"x"}]})"), "missing field `color`"},
      {"card class as one element", level(R"({"cards":[["label"]]})"), "invalid length 1, expected struct CardClass with 6 elements"},
      {"place as model and label", place(R"(["m","label"])"), "invalid length 2, expected struct Place with 7 elements"},
      {"place as an empty array", place("[]"), "invalid length 0, expected struct Place with 7 elements"},
      {"place with position", place(R"(["m","label",[1,2]])"), ""},
      {"place without model or at", place(R"({"label":"x"})"), "missing field `model`"},
      {"ground layer as an empty array", level(R"({"ground":[[]]})"), "invalid length 0, expected struct GroundLayer with 4 elements"},
      {"bridge as an empty array", level(R"({"bridge":[]})"), "invalid length 0, expected struct BridgeSpec with 3 elements"},
      {"anchor as one element", anchor(R"([[0,0,0]])"), "invalid length 1, expected struct LocalLightAnchor with 2 elements"},
      {"anchor without kind", anchor(R"({"at":[0,0,0]})"), "missing field `kind`"},
      {"anchor kind in another case", anchor(R"({"at":[0,0,0],"kind":"Torch"})"),
       "unknown variant `Torch`, expected one of `house_spill`, `window`, `doorway`, `torch`, `candle`, `brazier`"},
      {"anchor kind as a unit object", anchor(R"({"at":[0,0,0],"kind":{"torch":null}})"), ""},
      {"anchor kind as a number", anchor(R"({"at":[0,0,0],"kind":3})"), "expected value"},
      {"anchor kind null", anchor(R"({"at":[0,0,0],"kind":null})"), "expected value"},
      {"empty water", level(R"({"water":{}})"), ""},
      {"level numbers 3 and 255", level(R"({"levels":[3,255]})"), ""},
      {"level number 256", level(R"({"levels":[256]})"), "invalid value: integer `256`, expected u8"},
      {"level number -1", level(R"({"levels":[-1]})"), "invalid value: integer `-1`, expected u8"},
      {"negative ground_subdiv", level(R"({"ground_subdiv":-1})"), "invalid value: integer `-1`, expected u32"},
      {"hide beyond i32", place(R"({"model":"m","at":[0,0],"hide":[[0,0,0,2147483648]]})"), "invalid value: integer `2147483648`, expected i32"},
      {"hide at the i32 limits", place(R"({"model":"m","at":[0,0],"hide":[[-2147483648,0,0,2147483647]]})"), ""},
      {"hide of three", place(R"({"model":"m","at":[0,0],"hide":[[1,2,3]]})"), "invalid length 3, expected an array of length 4"},
      {"material with albedo only", material(R"({"albedo":"a.png"})"), ""},
      {"material with null albedo", material(R"({"albedo":null})"), ""},
      {"material with null tint", material(R"({"tint":null})"), "invalid type: null, expected an array of length 3"},
      {"material without texture references", material(R"({"roughness":0.5})"), ""},
      {"material as two elements", material(R"(["a",null])"), "invalid length 2, expected struct EnvMaterial with 10 elements"},
      {"material as three elements", material(R"(["a",null,null])"), ""},
      {"height contract without depth", material(R"({"height_contract":{"validated":true,"polarity":"white_raised"}})"),
       "missing field `depth_scale_m`"},
      {"height contract as two elements", material(R"({"height_contract":[true,"white_raised"]})"),
       "invalid length 2, expected struct EnvHeightContract with 3 elements"},
      {"null height contract", material(R"({"height_contract":null})"), ""},
      {"number in validated", material(R"({"height_contract":{"validated":1,"polarity":"p","depth_scale_m":1}})"),
       "invalid type: integer `1`, expected a boolean"},
      {"null normal convention", material(R"({"normal_convention":null})"), "invalid type: null, expected a string"},
      {"repeat_m twice", material(R"({"repeat_m":1,"repeat_m":2})"), "duplicate field `repeat_m`"},
      {"string scale", R"({"scale":"x"})", "invalid type: string \"x\", expected f32"},
      {"scale beyond every float", R"({"scale":1e400})", "number out of range"},
      {"scale as an object", R"({"scale":{}})", "invalid type: object, expected f32"},
      {"file as a string", R"("env")", "invalid type: string \"env\", expected struct EnvFile"},
      {"file as five elements", "[1,{},{},{},2]", "trailing element, expected struct EnvFile with 4 elements"},
      {"text after the value", "{} x", "trailing characters"},
      {"two values", "{}{}", "trailing characters"},
      {"nothing", "", "EOF while parsing a value"},
      {"missing value", R"({"scale":})", "expected value"},
      {"trailing comma", R"({"scale":1,})", "trailing comma"},
      {"unclosed object", R"({"scale":1)", "EOF while parsing an object"},
      {"bad escape in an unknown member", R"({"x":"\q"})", "invalid escape"},
      {"lone surrogate", R"({"x":"\ud800"})", "lone leading surrogate in an escape"},
      {"raw control character", "{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) in a string"},
      {"invalid UTF-8", "{\"x\":\"\xC3\x28\"}", "invalid UTF-8 in a string"},
      {"leading zero", R"({"scale":01})", "expected `,` or `}`"},
  };
  // clang-format on
  manifest::test_cases::expect_read_cases(cases, [](const std::string& json) { return read_env_file(json); });
}

// The position is that of the last character read when the error was found, with lines and columns
// counted from 1. The snippets contain real newlines, so the line number and the restart of the
// column count are both exercised.
TEST(EnvManifestReader, ErrorsNameLineAndColumn) {
  auto file = read_env_file("{\n  \"scale\": \"x\"\n}");
  ASSERT_FALSE(file);
  // In the second line the value "x" fills columns 12 to 14, so column 14 is its closing quote: a
  // string is read to its end before its type is refused.
  EXPECT_EQ(file.error().text(), "invalid type: string \"x\", expected f32 at line 2 column 14");
  file = read_env_file("{\n  \"models\": {\"m\": [\"a.glb\", [0, 0, 0]]}\n}");
  ASSERT_FALSE(file);
  // Column 38 is the bracket that closes the model's array. That there are too few elements is
  // known only at that point, not at the last element itself.
  EXPECT_EQ(file.error().text(), "invalid length 2, expected struct EnvModel with 4 elements at line 2 column 38");
  file = read_env_file("{}\n\n   x");
  ASSERT_FALSE(file);
  // White space after the value is allowed and skipped, the newlines included, so the position is
  // that of the x after three spaces.
  EXPECT_EQ(file.error().text(), "trailing characters at line 3 column 4");
}

// The limit counts objects and arrays together and holds for members the reader would otherwise
// ignore. Without it a deeply nested unknown member could use up the stack of a reader that
// recurses.
TEST(EnvManifestReader, NestingIsLimitedTo128Levels) {
  // The top object is one level: an unknown member holding 127 arrays stays within the limit.
  auto nested = [](int arrays) { return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}"; };
  // 127 arrays and the object around them make 128 levels, the deepest that is accepted.
  EXPECT_TRUE(read_env_file(nested(127)));
  auto deep = read_env_file(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // The opening {"x": takes five columns, so the 128th bracket, which opens level 129, stands at 5
  // + 128 = 133. The reader stops right there and does not read on to the closing brackets.
  EXPECT_EQ(deep.error().column, 133u);
}

// These values are part of the format: a manifest may leave the members out, so changing a default
// in the structs changes how existing files are drawn or judged. The tests below on whole files
// rely on the same numbers.
TEST(EnvManifestReader, MissingFieldsTakeTheirDefaults) {
  auto empty = read_env_file("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->scale, 0.75f);
  EXPECT_TRUE(empty->models.empty() && empty->materials.empty() && empty->levels.empty());
  // An empty array is the positional form with all four elements left out. Comparing whole structs
  // checks that both forms use one set of defaults.
  EXPECT_EQ(*read_env_file("[]"), *empty);

  // Gives nearly every record only what it needs, in a mix of forms: the placement is positional,
  // the others keyed. The level "l" has an empty water object while "dry" has a null one, which
  // must not mean the same.
  auto file = read_env_file(R"({"materials":{"m":{"albedo":"a.png","repeat_m":2}},
    "levels":{"l":{"cards":[{"color":[1,1,1]}],"place":[["m","x",[1,2]]],"water":{},"bridge":{"model":"b"}},"dry":{"water":null}},
    "models":{"s":{"glb":"s.glb","bounds_min":[0,0,0],"bounds_max":[1,1,1],"contract":{)" +
                            kContractHead + R"(,"sockets":[{"name":"a","at":[1,2,3]}]}}}})");
  ASSERT_TRUE(file) << file.error().text();
  const EnvMaterial& m = file->materials.at("m");
  EXPECT_EQ(m.albedo, "a.png");
  // The reference members, the height contract and the mean albedo are optional values, so leaving
  // them out is distinct from giving an empty string or zero.
  EXPECT_FALSE(m.normal || m.orm || m.height || m.height_contract || m.albedo_mean);
  EXPECT_EQ(m.normal_convention, "v2a_directx");
  EXPECT_EQ(m.repeat_m, 2.0f);
  EXPECT_EQ(m.tint, (Vec3{1, 1, 1}));
  EXPECT_EQ(m.roughness, 0.9f);

  const EnvLevel& l = file->levels.at("l");
  // Smoothing and subdivision have different defaults, 1 and 2, so a mix-up of the two members
  // would show.
  EXPECT_EQ(l.ground_smooth, 1u);
  EXPECT_EQ(l.ground_subdiv, 2u);
  // Walls are absent unless given, unlike the lists of a level, which are simply empty.
  EXPECT_FALSE(l.walls);
  ASSERT_EQ(l.cards.size(), 1u);
  EXPECT_EQ(l.cards[0].label, "");
  EXPECT_EQ(l.cards[0].scale, 1.0f);
  EXPECT_EQ(l.cards[0].spacing, 2.3f);
  EXPECT_EQ(l.cards[0].min_coverage, 0.03f);
  ASSERT_EQ(l.place.size(), 1u);
  // The third element of the positional placement is its position; the first two are the model and
  // the label.
  EXPECT_EQ(l.place[0].at, (Vec2{1, 2}));
  EXPECT_EQ(l.place[0].yaw, 0.0f);
  EXPECT_EQ(l.place[0].scale, 1.0f);
  EXPECT_TRUE(l.place[0].hide.empty() && l.place[0].lights.empty());
  // An empty object is enough to give the level water with default colour and roughness. Only a
  // null or a missing member leaves it without.
  ASSERT_TRUE(l.water);
  EXPECT_EQ(l.water->color, (Vec4{0.05f, 0.08f, 0.09f, 0.88f}));
  EXPECT_EQ(l.water->roughness, 0.06f);
  ASSERT_TRUE(l.bridge);
  EXPECT_EQ(l.bridge->scale, 1.0f);
  // The other half of the pair: null reads as no water and is not refused as a wrong type.
  EXPECT_FALSE(file->levels.at("dry").water);

  const EnvSocket& socket = file->models.at("s").contract->sockets.at(0);
  // The reader accepts a socket without a direction and leaves it at zero. check_env_file refuses
  // such a socket later as "invalid or duplicate socket", so a caller that skips the check must
  // expect a zero vector.
  EXPECT_EQ(socket.direction, (Vec3{0, 0, 0}));
  EXPECT_EQ(socket.purpose, "");
  // No width is different from a width of zero, so this has to stay an optional value; an explicit
  // null reads the same way.
  EXPECT_FALSE(socket.width_m);
}

// Covers what a JSON number, a repeated map key and a variant turn into once read. Names in a map
// behave differently from members of a struct: a second "a" replaces the first, while a member
// given twice is refused as a duplicate field.
TEST(EnvManifestReader, NumbersMapsAndVariants) {
  // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so it is read and
  // then becomes infinite. 1e400 does not fit a double either and is refused with "number out of
  // range" in the table above.
  auto file = read_env_file(R"({"scale":1e39,"materials":{"a":{"roughness":0.1},"a":{"roughness":0.2}},
    "levels":{"l":{"place":[{"model":"m","at":[-1e39,3],"lights":[{"at":[0,0,0],"kind":"brazier"},{"at":[0,0,0],"kind":{"house_spill":null}}]}]}}})");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(std::isinf(file->scale) && file->scale > 0) << "beyond the float range reads as infinite";
  EXPECT_EQ(file->materials.size(), 1u);
  EXPECT_EQ(file->materials.at("a").roughness, 0.2f) << "a repeated name keeps the later value";
  const Place& p = file->levels.at("l").place.at(0);
  // The sign survives the overflow, so -1e39 becomes minus infinity. Reading does not reject such
  // values; for scale, bounds and footprint the acceptance check does.
  EXPECT_TRUE(std::isinf(p.at[0]) && p.at[0] < 0);
  // A variant may be a plain string or an object whose single key names it and whose value is
  // null. The two lights use one form each.
  EXPECT_EQ(p.lights.at(0).kind, LocalLightKind::Brazier);
  EXPECT_EQ(p.lights.at(1).kind, LocalLightKind::HouseSpill);
  // The largest float stays finite; numbers too small for a double read as zero.
  auto edge = read_env_file(R"({"scale":3.4028235e38,"materials":{"a":{"repeat_m":1e-400,"roughness":-1e-400}}})");
  ASSERT_TRUE(edge) << edge.error().text();
  // Rounding must not push the decimal form of the largest float over into infinity.
  EXPECT_EQ(edge->scale, std::numeric_limits<float>::max());
  // 1e-400 lies below the smallest double, about 4.9e-324. The reader takes it as zero, where a
  // number too large is an error.
  EXPECT_EQ(edge->materials.at("a").repeat_m, 0.0f);
  // Minus zero compares equal to zero, so the sign bit is tested directly.
  EXPECT_TRUE(std::signbit(edge->materials.at("a").roughness));
}

// One row for the acceptance check. Unlike the reader's cases, json must always be readable here,
// since only the refusal of a file already read is being compared.
struct CheckCase {
  const char* what;
  std::string json;
  std::string error;  // empty when the environment accepts the file
};

// A valid model without a contract, again without braces so that members can follow. It lets a
// case build two models in one file, which with_contract cannot do.
const std::string kBox = R"("glb":"a.glb","bounds_min":[0,0,0],"bounds_max":[1,1,1])";
std::string socket_model(std::string_view sockets) { return with_sockets(sockets); }
// Triangles and distance are pasted in as bare JSON numbers, so "2.0" and "-0.5" reach the reader
// as written, while the digest and the file name are put in quotes. The views are copied into the
// result before the call returns, so temporaries such as std::string(63, 'a') + "g" are fine as
// arguments.
std::string lod(std::string_view triangles, std::string_view distance, std::string_view sha = kSha,
                std::string_view glb = "l.glb") {
  return R"({"glb":")" + s(glb) + R"(","triangles":)" + s(triangles) + R"(,"sha256":")" + s(sha) +
         R"(","distance_tiles":)" + s(distance) + "}";
}

TEST(EnvManifestCheck, AcceptsOrRefusesWithTheModuleText) {
  // Digits A to F are accepted in either case, so a digest of capitals must pass.
  const std::string upper(64, 'F');
  // clang-format off
  const CheckCase cases[] = {
      {"defaults", "{}", ""},
      {"zero scale", R"({"scale":0})", "invalid tiles-per-metre scale"},
      {"infinite scale", R"({"scale":1e39})", "invalid tiles-per-metre scale"},
      {"scale before models", R"({"scale":-1,"models":{"m":{"glb":"a","bounds_min":[0,0,0],"bounds_max":[0,0,0]}}})",
       "invalid tiles-per-metre scale"},
      {"bounds only", model("{" + kBox + "}"), ""},
      {"flat bounds", model(R"({"glb":"a","bounds_min":[0,0,0],"bounds_max":[1,0,1]})"), "m: invalid model bounds"},
      {"infinite bounds", model(R"({"glb":"a","bounds_min":[0,0,-1e39],"bounds_max":[1,1,1]})"), "m: invalid model bounds"},
      {"full contract", with_contract("{" + kContractHead + "}"), ""},
      {"ground footprint pivot", with_contract(R"({"units":"metres","pivot":"ground_footprint","up":"+Y","forward":"+Z","footprint":[0,0,1,1],"rt_representation":"triangles"})"), ""},
      {"other units", with_contract(R"({"units":"meters","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1,1],"rt_representation":"triangles"})"),
       "m: unsupported placement/RT contract"},
      {"other ray-tracing form", with_contract(R"({"units":"metres","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1,1],"rt_representation":"proxy"})"),
       "m: unsupported placement/RT contract"},
      {"infinite footprint", with_contract(R"({"units":"metres","pivot":"authored","up":"+Y","forward":"+Z","footprint":[0,0,1,1e39],"rt_representation":"triangles"})"),
       "m: unsupported placement/RT contract"},
      {"socket without direction", socket_model(R"({"name":"s","at":[0,0,0]})"), "m: invalid or duplicate socket"},
      {"short direction", socket_model(R"({"name":"s","at":[0,0,0],"direction":[0.009,0,0]})"), "m: invalid or duplicate socket"},
      {"direction at the limit", socket_model(R"({"name":"s","at":[0,0,0],"direction":[0.01,0.001,0]})"), ""},
      {"unnamed socket", socket_model(R"({"name":"","at":[0,0,0],"direction":[0,1,0]})"), "m: invalid or duplicate socket"},
      {"two sockets alike", socket_model(R"({"name":"s","at":[0,0,0],"direction":[0,1,0]},{"name":"s","at":[1,0,0],"direction":[0,1,0]})"),
       "m: invalid or duplicate socket"},
      {"sockets alike in two models",
       R"({"models":{"a":{)" + kBox + R"(,"contract":{)" + kContractHead + R"(,"sockets":[{"name":"s","at":[0,0,0],"direction":[0,1,0]}]}},"b":{)" +
           kBox + R"(,"contract":{)" + kContractHead + R"(,"sockets":[{"name":"s","at":[0,0,0],"direction":[0,1,0]}]}}}})",
       ""},
      {"zero triangles", with_lods(lod("0", "1")), "m: invalid LOD/hash contract"},
      {"equal distances", with_lods(lod("1", "2.0") + "," + lod("1", "2.0")), "m: invalid LOD/hash contract"},
      {"rising distances", with_lods(lod("1", "-0.5") + "," + lod("1", "2.0")), ""},
      {"first distance at -1", with_lods(lod("1", "-1.0")), "m: invalid LOD/hash contract"},
      {"upper-case digest", with_lods(lod("1", "1", upper)), ""},
      {"63-digit digest", with_lods(lod("1", "1", std::string(63, 'a'))), "m: invalid LOD/hash contract"},
      {"digest beyond f", with_lods(lod("1", "1", std::string(63, 'a') + "g")), "m: invalid LOD/hash contract"},
      {"empty lod file", with_lods(lod("1", "1", kSha, "")), "m: invalid LOD/hash contract"},
      {"default material", material("{}"), ""},
      {"other normal convention", material(R"({"normal_convention":"opengl"})"), "mat: invalid PBR contract"},
      {"roughness above one", material(R"({"roughness":1.5})"), "mat: invalid PBR contract"},
      {"roughness at the ends", material(R"({"roughness":0})") , ""},
      {"zero repeat", material(R"({"repeat_m":0})"), "mat: invalid PBR contract"},
      {"negative tint", material(R"({"tint":[1,-0.1,1]})"), "mat: invalid PBR contract"},
      {"black tint", material(R"({"tint":[0,0,0]})"), ""},
  };
  // clang-format on
  for (const CheckCase& c : cases) {
    // The rows share the assertions below, so the row's name is attached to a failure to tell
    // which one it was.
    SCOPED_TRACE(c.what);
    auto file = read_env_file(c.json);
    // A row that cannot be read ends the whole test, because there would be no file to check and
    // the later rows would not run either.
    ASSERT_TRUE(file) << file.error().text();
    auto checked = check_env_file(*file);
    // An accepted file has no error to fetch, so both branches test the result before calling
    // error(). In the second branch an unexpected acceptance is compared as the word "accepted",
    // which makes the failure print what happened next to the expected refusal.
    if (c.error.empty())
      EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error());
    else
      EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.error);
  }
}

// Gives a test a directory of its own on disk, for the functions that take a path instead of text.
// The directory exists before the test body runs and is removed with its contents afterwards, also
// when an assertion ended the body early.
class EnvManifestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep apart tests that run at the same time in
    // separate processes, which would otherwise delete each other's files.
    dir_ = fs::temp_directory_path() / ("env_manifest_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces whatever the file held before and returns its path, so one test can try several
  // contents in turn.
  fs::path write(const std::string& text) {
    const fs::path path = dir_ / "env" / "env.resolved.json";
    fs::create_directories(path.parent_path());
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the path is handed to a reader. Binary mode keeps the bytes, and
    // with them the columns in error messages, as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

// Takes the path through the file, the reader and the check in one go. The values looked at mostly
// differ from the defaults, so a member that was silently skipped would show.
TEST_F(EnvManifestFile, ReadsTheConvertersWholeManifest) {
  const fs::path path = dir_ / "env" / "env.resolved.json";
  fixtures::v2a_manifest::write(path, fixtures::v2a_manifest::env_manifest());
  auto loaded = read_env_manifest(path);
  ASSERT_TRUE(loaded) << loaded.error();
  // The result has two layers: the outer one carries an error, the inner one is empty when there
  // is no file. Both must hold a value before the double dereference below.
  ASSERT_TRUE(loaded->has_value());
  const EnvFile& env = **loaded;
  EXPECT_EQ(env.scale, 0.75f);
  const EnvModel& house = env.models.at("house");
  EXPECT_EQ(house.glb, "env/models/house.glb");
  EXPECT_EQ(house.bounds_max, (Vec3{2.0f, 5.5f, 3.0f}));
  ASSERT_TRUE(house.contract);
  EXPECT_EQ(house.contract->pivot, "ground_footprint");
  EXPECT_EQ(house.contract->footprint, (Vec4{-2, -3, 2, 3}));
  ASSERT_EQ(house.contract->sockets.size(), 2u);
  EXPECT_EQ(house.contract->sockets[0].width_m, 1.25f);
  ASSERT_EQ(house.contract->lods.size(), 2u);
  EXPECT_EQ(house.contract->lods[1].triangles, 300u);
  // Follows a smaller distance in the first LOD, since the check accepts only rising distances.
  EXPECT_EQ(house.contract->lods[1].distance_tiles, 20.5f);
  EXPECT_FALSE(env.models.at("rock").contract);
  EXPECT_EQ(env.materials.at("grass").repeat_m, 2.0f);
  // An absent reference stays absent in a full manifest too, and does not keep the material from
  // being accepted.
  EXPECT_FALSE(env.materials.at("grass").orm);
  ASSERT_TRUE(env.materials.at("cobble").height_contract);
  EXPECT_EQ(env.materials.at("cobble").height_contract->polarity, "white_raised");
  const EnvLevel& town = env.levels.at("town");
  // The two ends of the range of an 8-bit level number, where 256 and -1 are refused.
  EXPECT_EQ(town.levels, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(town.ground_smooth, 3u);
  EXPECT_EQ(town.ground_subdiv, 2u);
  ASSERT_EQ(town.place.size(), 2u);
  // The last number is the largest 32-bit signed value, so it must be read as an integer: a float
  // would round it to 2147483648.
  EXPECT_EQ(town.place[0].hide, (std::vector<IVec4>{{10, 12, -1, 2147483647}}));
  ASSERT_EQ(town.place[0].lights.size(), 2u);
  EXPECT_EQ(town.place[0].lights[0].kind, LocalLightKind::Doorway);
  EXPECT_EQ(town.water->color, (Vec4{0.05f, 0.08f, 0.09f, 0.88f}));
  // The colour above equals the default, but this roughness does not (0.06 when left out), so it
  // shows that the water record was really read.
  EXPECT_EQ(town.water->roughness, 0.1f);
  EXPECT_EQ(town.bridge->scale, 2.0f);
}

// The outcomes a caller has to tell apart: no file, text that is not valid JSON, a readable file
// the check refuses, a path that cannot be read, and a file that is too large. Only the first is
// not an error.
TEST_F(EnvManifestFile, MissingUnreadableBrokenAndRefusedFiles) {
  // Has to come before the first write(), which creates a file at this very path.
  auto missing = read_env_manifest(dir_ / "env" / "env.resolved.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value()) << "a missing file gives none without an error";

  auto broken = read_env_manifest(write("{\"scale\":"));
  ASSERT_FALSE(broken);
  // The text ends after nine characters, and the position is that of the last one, the colon.
  EXPECT_EQ(broken.error(), "EOF while parsing a value at line 1 column 9");

  // Overwrites the broken file. The JSON is well formed, so the message comes from the check: it
  // names the material and has no line or column.
  auto refused = read_env_manifest(write(R"({"materials":{"stone":{"roughness":2}}})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "stone: invalid PBR contract");

  // A directory exists, so it is not taken for a missing file, yet its contents cannot be read as
  // one. The error is then the system's own text.
  const fs::path folder = dir_ / "folder.json";
  fs::create_directories(folder);
  auto unreadable = read_env_manifest(folder);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Is a directory");
  // load_env_contract gives an empty result for the same path that read_env_manifest reports as an
  // error, so its caller cannot tell the two apart from the result alone.
  EXPECT_FALSE(load_env_contract(folder)) << "logged and ignored";

  // A file over the cap is refused before it is read (sparse: it takes no disk space).
  const fs::path huge = write("");
  // 64 << 20 is 67108864 bytes, so the file is one byte over the cap. It also holds nothing but
  // zero bytes, and the expected message shows that the size was judged before any parsing.
  fs::resize_file(huge, (64u << 20) + 1);
  auto oversized = read_env_manifest(huge);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), "larger than 64 MiB, the cap for an environment contract");
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env

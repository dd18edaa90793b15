// Granny curve decoding: format selection, every format group, knot scales, packed quaternions, the
// scale-shear diagonal and the error texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "curves/curves.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

using namespace v2a_convert_test;
using v2a_convert::curves::Kind;
using v2a_convert::value::Value;

// "time:v,v,v|time:..." with shortest forms, or "none", or "error: text".
std::string decoded(const Value& data, Kind kind) {
  // The result has two layers: an error outside, and inside it a curve that may be absent. The
  // outer one has to be tested first, because looking inside a failed result is undefined.
  auto c = v2a_convert::curves::decode(data, kind);
  if (!c) return "error: " + c.error().text;
  // "none" means the value held no curve at all. A curve that decodes to zero keys skips the loop
  // below and gives an empty string, so the two outcomes stay distinct in the expected texts.
  if (!*c) return "none";
  std::string out;
  for (std::size_t i = 0; i < (*c)->times.size(); ++i) {
    if (i) out += "|";
    // The shortest form that reads back to the same double is printed, so 30.0 appears as "30" and
    // comparing texts compares the numbers exactly. A negative zero would show as "-0".
    out += fmt::format("{}:", (*c)->times[i]);
    // The values run parallel to the times: row i holds the components of key i, and its length
    // depends on the format and the kind.
    for (std::size_t k = 0; k < (*c)->values[i].size(); ++k)
      out += fmt::format("{}{}", k ? "," : "", (*c)->values[i][k]);
  }
  return out;
}

// Builds curve data whose format is carried by a member's name, as the decoder expects. With
// "D3K16uC16u" the added member is "CurveDataHeader_D3K16uC16u".
Value curve(const char* format, std::initializer_list<std::pair<std::string_view, Value>> members) {
  Value v = obj(members);
  // The header's own content does not select the format; the row with the repeated prefix stores 0
  // there and still decodes. Rows that need a malformed header name build the object by hand
  // instead.
  v.set(std::string("CurveDataHeader_") + format, obj({}));
  return v;
}

// One decoding case, with the expected text in the notation that decoded() writes.
struct Row {
  const char* what;
  Value data;
  // The kind changes the outcome for the same data: an identity gives 0,0,0 or 0,0,0,1 or 1,1,1,
  // and a nine-value matrix is cut to its diagonal (indices 0, 4 and 8) only as a scale.
  Kind kind;
  const char* expected;
};

// In the quantised rows a time is knot / knot scale and a value is control * scale + offset. A
// truncated knot scale is the upper half of a 32-bit float: 17008 is 0x4270, so 0x42700000 is 60
// and knot 30 becomes 0.5. The generic format takes its dimension from ControlScaleOffsets: four
// numbers mean dimension 2, with scales 2,3 and offsets 10,20, so controls 1,1 give 12,23.
TEST(Curves, FormatsAndValues) {
  // Knots come first, then the controls key by key: 0 and 30, then 1,2,3 and 4,5,6. The key count
  // is not stored but follows from the length, 8 / (1 + 3) = 2. With scales 1,2,0.5 and offsets
  // 0,1,-1 the first key becomes 1,5,0.5.
  const Value kc = list({0, 30, 1, 2, 3, 4, 5, 6});  // two keys of dimension 3
  // clang-format off
  const Row rows[] = {
      {"no curve", Value(), Kind::Position, "none"},
      {"identity position", curve("DaIdentity", {}), Kind::Position, "0:0,0,0"},
      {"identity orientation", curve("DaIdentity", {}), Kind::Orientation, "0:0,0,0,1"},
      {"identity scale", curve("DaIdentity", {}), Kind::Scale, "0:1,1,1"},
      {"repeated header prefix", obj({{"CurveDataHeader_CurveDataHeader_DaIdentity", 0}}), Kind::Scale, "0:1,1,1"},
      {"constant", curve("D3Constant32f", {{"Controls", list({1, 2, 3})}}), Kind::Position, "0:1,2,3"},
      {"constant of a scale-shear matrix", curve("DaConstant32f", {{"Controls", list({2, 9, 9, 9, 3, 9, 9, 9, 4})}}),
       Kind::Scale, "0:2,3,4"},
      {"the same matrix as a position", curve("DaConstant32f", {{"Controls", list({2, 9, 9, 9, 3, 9, 9, 9, 4})}}),
       Kind::Position, "0:2,9,9,9,3,9,9,9,4"},
      {"float keys, not divided", curve("DaK32fC32f", {{"Knots", list({0, 0.5})}, {"Controls", list({1, 2, 3, 4})}}),
       Kind::Position, "0:1,2|0.5:3,4"},
      {"one-member element objects",
       curve("DaK32fC32f", {{"Knots", list({obj({{"Real32", 0}}), obj({{"Real32", 1.5}})})},
                            {"Controls", list({obj({{"a", 7}}), obj({{"a", -8}})})}}),
       Kind::Position, "0:7|1.5:-8"},
      {"three-component, knot scale absent",
       curve("D3K16uC16u", {{"KnotsControls", kc}, {"ControlScales", list({1, 2, 0.5})}, {"ControlOffsets", list({0, 1, -1})}}),
       Kind::Position, "0:1,5,0.5|30:4,11,2"},
      {"three-component, knot scale 60",
       curve("D9I3K8uC8u", {{"KnotsControls", kc}, {"OneOverKnotScaleTrunc", 17008}, {"ControlScales", list({1, 1, 1})},
                            {"ControlOffsets", list({0, 0, 0})}}),
       Kind::Scale, "0:1,2,3|0.5:4,5,6"},
      {"knot scale 1 from 0x3F80", curve("D3K8uC8u", {{"KnotsControls", list({4, 1, 1, 1})}, {"OneOverKnotScaleTrunc", 16256},
                                                      {"ControlScales", list({1, 1, 1})}, {"ControlOffsets", list({0, 0, 0})}}),
       Kind::Position, "4:1,1,1"},
      {"empty knots and controls", curve("D3K16uC16u", {{"KnotsControls", list({})}, {"ControlScales", list({1, 1, 1})},
                                                        {"ControlOffsets", list({0, 0, 0})}}),
       Kind::Position, ""},
      {"negative and unordered times stay",
       curve("D3I1K16uC16u", {{"KnotsControls", list({-3, 6, -3, 1, 2, 3})}, {"OneOverKnotScaleTrunc", 16384},
                              {"ControlScales", list({1, 2, 3})}, {"ControlOffsets", list({0, 0, 1})}}),
       Kind::Position, "-1.5:1,2,4|3:2,4,7|-1.5:3,6,10"},
      {"one channel, 32-bit", curve("D3I1K32fC32f", {{"KnotsControls", list({0, 2})}, {"ControlScales", list({1, 0, 2})},
                                                     {"ControlOffsets", list({5, 5, 5})}}),
       Kind::Position, "0:7,5,9"},
      {"uniform scale", curve("D9I1K16uC16u", {{"KnotsControls", list({0, 60, 10, 20})}, {"OneOverKnotScaleTrunc", 17008},
                                                {"ControlScale", 0.5}, {"ControlOffset", 1}}),
       Kind::Scale, "0:6,6,6|1:11,11,11"},
      {"generic quantised", curve("DaK16uC16u", {{"ControlScaleOffsets", list({2, 3, 10, 20})},
                                                 {"KnotsControls", list({0, 1, 1, 1, 2, 2})}}),
       Kind::Position, "0:12,23|1:14,26"},
      {"generic quantised scale-shear",
       curve("DaK8uC8u", {{"ControlScaleOffsets", list({1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                          {"KnotsControls", list({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}}),
       Kind::Scale, "0:1,5,9"},
      {"packed quaternion, all selectors 0",
       curve("D4nK16uC15u", {{"KnotsControls", list({0, 0, 0, 0})}, {"OneOverKnotScale", 1}, {"ScaleOffsetTableEntries", 0}}),
       Kind::Orientation, "0:0,-0.70710677,-0.70710677,-0.70710677"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // A mismatch does not stop the loop, so the remaining rows still run and the label tells which
    // one differs.
    EXPECT_EQ(decoded(row.data, row.kind), row.expected) << row.what;
  }
}

// A key holds a knot and three controls, and the fourth component is rebuilt from unit length. The
// controls go to components m+1, m+2 and m+3, modulo 4.
TEST(Curves, PackedQuaternionsPlaceTheRebuiltComponent) {
  // 7-bit controls (mask 127): bit 7 of u2 and u3 give m = 2 * 1 + 0 = 2, so u1, u2, u3 fill components
  // 3, 0 and 1; bit 7 of u1 negates the rebuilt component 2. With selector 0 a stored 0 is -0.70710677.
  const Value data =
      curve("D4nK8uC7u",
            {{"KnotsControls", list({5, 128, 128, 0})}, {"OneOverKnotScale", 10}, {"ScaleOffsetTableEntries", 0}});
  auto c = v2a_convert::curves::decode(data, Kind::Orientation);
  // Has to abort the test, since the lines below dereference the curve. The message covers both an
  // error and an absent curve.
  ASSERT_TRUE(c && *c) << (c ? "none" : c.error().text);
  // OneOverKnotScale is used as a plain number here, not as float bits: 5 / 10 = 0.5.
  EXPECT_EQ((*c)->times, std::vector<double>{0.5});
  const auto& q = (*c)->values.at(0);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_DOUBLE_EQ(q[3], -0.70710677);
  EXPECT_DOUBLE_EQ(q[0], -0.70710677);
  EXPECT_DOUBLE_EQ(q[1], -0.70710677);
  // Negative zero equals zero, so the comparison alone could not show that the sign was applied.
  // The squares sum to just under 1.5, and without the clamp the square root of a negative number
  // would give NaN.
  EXPECT_TRUE(q[2] == 0 && std::signbit(q[2]));  // 1 - 3 * 0.5 clamps to 0, then negated

  // Selectors come from the table entries: sel[1] = 7 (scale 0.17677669, offset 0). m = 0, so u1
  // fills component 1.
  const Value table =
      curve("D4nK16uC15u",
            {{"KnotsControls", list({0, 32767, 0, 0})}, {"OneOverKnotScale", 1}, {"ScaleOffsetTableEntries", 7 << 4}});
  // Selectors are four bits wide, so 7 << 4 sets sel[1] and leaves the others 0. The control 32767
  // fills all 15 value bits while its top bit stays clear.
  auto t = v2a_convert::curves::decode(table, Kind::Orientation);
  ASSERT_TRUE(t && *t);
  // The last factor is about 1 / 32767, so a full control yields nearly the whole scale,
  // 0.17677669.
  EXPECT_DOUBLE_EQ((*t)->values[0][1], 32767 * 0.17677669 * 3.0518509e-05);
  // Selector 0 still applies to this component, so its stored 0 gives the bare offset.
  EXPECT_DOUBLE_EQ((*t)->values[0][2], -0.70710677);
}

// Several cases also pin the order of the checks. A knot scale of 0 is reported although
// ControlScales is absent too, and a bad generic transform is reported before the absent
// KnotsControls. Two knots with no controls divide evenly, so that case has a text of its own,
// unlike three controls for two knots.
TEST(Curves, Errors) {
  // Serves as scales and as offsets alike; these cases fail before a value is produced, so only
  // its length of three matters.
  const Value scales = list({1, 1, 1});
  const std::pair<Value, const char*> cases[] = {
      {Value(3), "expected curve object"},
      {list({}), "expected curve object"},
      {obj({}), "missing curve format header"},
      {obj({{"CurveDataHeaderX", 0}}), "missing curve format header"},
      {obj({{"CurveDataHeader_", 0}}), "unsupported curve format "},
      {curve("d3constant32f", {}), "unsupported curve format d3constant32f"},
      {curve("D3Constant32f", {}), "missing curve field Controls"},
      {curve("D3Constant32f", {{"Controls", 1}}), "expected curve array"},
      {curve("D3Constant32f", {{"Controls", list({obj({})})}}), "empty curve element"},
      {curve("D3Constant32f", {{"Controls", list({"1"})}}), "expected curve number"},
      {curve("D3Constant32f", {{"Controls", list({obj({{"a", "1"}})})}}), "expected curve number"},
      {curve("DaK32fC32f", {{"Knots", list({})}, {"Controls", list({})}}), "invalid uncompressed curve"},
      {curve("DaK32fC32f", {{"Knots", list({0, 1})}, {"Controls", list({1, 2, 3})}}), "invalid uncompressed curve"},
      {curve("DaK32fC32f", {{"Knots", list({0, 1})}, {"Controls", list({})}}), "empty curve controls"},
      {curve("D3K16uC16u",
             {{"KnotsControls", list({0, 1, 2, 3, 4, 5, 6})}, {"ControlScales", scales}, {"ControlOffsets", scales}}),
       "invalid compressed curve dimensions or knot scale"},
      {curve("D3K16uC16u", {{"KnotsControls", list({})}, {"OneOverKnotScaleTrunc", 0}}),
       "invalid compressed curve dimensions or knot scale"},
      {curve("D3K16uC16u", {{"KnotsControls", list({})}, {"OneOverKnotScaleTrunc", -5}}),
       "invalid compressed curve dimensions or knot scale"},
      {curve("D3K16uC16u", {{"KnotsControls", list({})}, {"OneOverKnotScaleTrunc", "x"}}), "expected curve number"},
      {curve("D3K16uC16u", {{"KnotsControls", list({})}, {"ControlOffsets", scales}}),
       "missing curve field ControlScales"},
      {curve("D3K8uC8u", {{"KnotsControls", list({})}, {"ControlScales", list({1, 1})}, {"ControlOffsets", scales}}),
       "invalid curve control transform"},
      {curve("D3I1K8uC8u",
             {{"KnotsControls", list({})}, {"ControlScales", scales}, {"ControlOffsets", list({1, 1, 1, 1})}}),
       "invalid curve control transform"},
      {curve("D9I1K8uC8u", {{"KnotsControls", list({})}, {"ControlOffset", 0}}), "missing curve field ControlScale"},
      {curve("D9I1K8uC8u", {{"KnotsControls", list({})}, {"ControlScale", "x"}, {"ControlOffset", 0}}),
       "expected curve number"},
      {curve("DaK16uC16u", {{"ControlScaleOffsets", list({})}}), "invalid generic curve transform"},
      {curve("DaK8uC8u", {{"ControlScaleOffsets", list({1, 2, 3})}}), "invalid generic curve transform"},
      {curve("D4nK16uC15u", {{"KnotsControls", list({0, 1, 2, 3})}, {"ScaleOffsetTableEntries", 0}}),
       "missing curve field OneOverKnotScale"},
      {curve("D4nK16uC15u", {{"KnotsControls", list({0, 1, 2, 3})}, {"OneOverKnotScale", 0}}),
       "invalid compressed curve dimensions or knot scale"},
      {curve("D4nK16uC15u", {{"KnotsControls", list({0, 1, 2, 3})}, {"OneOverKnotScale", 1}}),
       "missing curve field ScaleOffsetTableEntries"},
  };
  for (const auto& [data, text] : cases) {
    // The cases carry no label, so the input is printed as JSON to identify a failing one.
    // Position is used throughout, as these errors are about the data and not the kind.
    EXPECT_EQ(decoded(data, Kind::Position), std::string("error: ") + text) << v2a_convert::value::to_json(data);
  }
}

}  // namespace

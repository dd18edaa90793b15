#include "grfl_tree.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>

#include "fixtures/grfl/grfl_writer.hpp"

namespace v2a_convert_test {
namespace {

using v2a_convert::value::Kind;
using v2a_convert::value::Value;

struct Type;
struct Field {
  std::string name;
  std::uint32_t kind;
  std::size_t offset;
  std::shared_ptr<Type> ref;
  std::int32_t count;
};
struct Type {
  std::uint64_t ptr = 0;
  std::vector<Field> fields;
  std::size_t size = 0;
};

bool is_integer(const Value& v) { return v.kind() == Kind::Uint || v.kind() == Kind::Int; }

bool number_array(const Value& v) {
  const auto* a = v.as_array();
  if (a == nullptr || a->empty()) return false;
  for (const Value& e : *a) {
    if (!e.is_number()) return false;
  }
  return true;
}

// A bone transform ("flags", "position", "orientation", "scale_shear") is written as Granny's 68-byte
// transform member.
bool is_transform(const Value& v) { return v.is_object() && v.as_object()->contains("flags") && v.as_object()->contains("scale_shear"); }

class TreeWriter {
 public:
  fixtures::grfl::GrflWriter w;

  std::shared_ptr<Type> type_for(const std::vector<const Value*>& samples) {
    std::set<std::string> keys;
    for (const Value* s : samples) {
      if (const auto* o = s->as_object()) {
        for (const auto& [k, v] : *o) keys.insert(k);
      }
    }
    auto type = std::make_shared<Type>();
    std::vector<fixtures::grfl::MemberSpec> specs;
    for (const std::string& key : keys) {
      const Value* sample = nullptr;
      std::vector<const Value*> inner;
      std::size_t longest = 0;
      bool floats = false;
      for (const Value* s : samples) {
        const Value& v = (*s)[key];
        if (!v.is_null() && sample == nullptr) sample = &v;
        if (const auto* a = v.as_array()) {
          longest = std::max(longest, a->size());
          for (const Value& e : *a) {
            inner.push_back(&e);
            floats = floats || e.kind() == Kind::Float;
          }
        }
      }
      Field f{key, 5, type->size, nullptr, 0};
      if (sample != nullptr && sample->is_string()) f.kind = 8;
      if (sample != nullptr && is_integer(*sample)) f.kind = 19;
      if (sample != nullptr && sample->kind() == Kind::Float) f.kind = 10;
      if (sample != nullptr && is_transform(*sample)) {
        f.kind = 9;
      } else if (sample != nullptr && number_array(*sample)) {
        f.kind = floats ? 10 : 19;
        f.count = static_cast<std::int32_t>(std::max<std::size_t>(longest, 2));
      } else if (sample != nullptr && sample->is_array()) {
        f.kind = 3;
        f.ref = type_for(inner);
      }
      const std::size_t width = f.count > 1 ? static_cast<std::size_t>(f.count) : 1;
      type->size += f.kind == 9 ? 68 : f.kind == 3 ? 12 : f.kind == 5 ? 16 : f.kind == 8 ? 8 : 4 * width;
      specs.push_back({f.kind, key, f.ref ? f.ref->ptr : 0, f.count});
      type->fields.push_back(std::move(f));
    }
    type->ptr = w.type(specs);
    return type;
  }

  void fill(const Type& t, std::uint64_t at, const Value& obj) {
    for (const Field& f : t.fields) {
      const Value& v = obj[f.name];
      const std::uint64_t slot = at + f.offset;
      const auto* numbers = v.as_array();
      switch (f.kind) {
        case 8:
          if (const auto* s = v.as_string()) w.put_u64(slot, w.string(*s));
          break;
        case 19:
          if (f.count > 1) {
            for (std::size_t i = 0; numbers != nullptr && i < numbers->size(); ++i)
              w.put_i32(slot + 4 * i, static_cast<std::int32_t>((*numbers)[i].as_i64().value_or(0)));
          } else {
            w.put_i32(slot, static_cast<std::int32_t>(v.as_i64().value_or(0)));
          }
          break;
        case 10:
          if (f.count > 1) {
            for (std::size_t i = 0; numbers != nullptr && i < numbers->size(); ++i)
              w.put_f32(slot + 4 * i, static_cast<float>((*numbers)[i].as_f64().value_or(0)));
          } else {
            w.put_f32(slot, static_cast<float>(v.as_f64().value_or(0)));
          }
          break;
        case 9: {
          w.put_u32(slot, static_cast<std::uint32_t>(v["flags"].as_u64().value_or(0)));
          float f32[16] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
          for (std::size_t i = 0; i < 3; ++i) f32[i] = static_cast<float>(v["position"][i].as_f64().value_or(f32[i]));
          for (std::size_t i = 0; i < 4; ++i) f32[3 + i] = static_cast<float>(v["orientation"][i].as_f64().value_or(f32[3 + i]));
          for (std::size_t i = 0; i < 9; ++i)
            f32[7 + i] = static_cast<float>(v["scale_shear"][i / 3][i % 3].as_f64().value_or(f32[7 + i]));
          for (std::size_t i = 0; i < 16; ++i) w.put_f32(slot + 4 + 4 * i, f32[i]);
          break;
        }
        case 5:
          if (v.is_object()) {
            const auto own = type_for({&v});
            const std::uint64_t p = w.alloc(std::max<std::size_t>(own->size, 1), 8);
            fill(*own, p, v);
            w.put_u64(slot, own->ptr);
            w.put_u64(slot + 8, p);
          }
          break;
        case 3:
          if (const auto* a = v.as_array()) {
            const std::uint64_t p = w.alloc(std::max<std::size_t>(f.ref->size * a->size(), 1), 8);
            for (std::size_t i = 0; i < a->size(); ++i) fill(*f.ref, p + i * f.ref->size, (*a)[i]);
            w.put_u32(slot, static_cast<std::uint32_t>(a->size()));
            w.put_u64(slot + 4, p);
          }
          break;
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> grfl_of(const Value& root) {
  TreeWriter t;
  const auto type = t.type_for({&root});
  const std::uint64_t object = t.w.alloc(std::max<std::size_t>(type->size, 1), 8);
  t.fill(*type, object, root);
  return t.w.image(type->ptr, object);
}

}  // namespace v2a_convert_test

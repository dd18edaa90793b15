/*
 * Turns a value tree into a GRFL image in two passes over one shared writer. type_for first
 * derives a type from sample values, inner types before the outer one that refers to them. fill
 * then allocates and writes the objects at the offsets recorded in those types. The types must be
 * complete first, because they give the size of each object and the stride of each array.
 */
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
};
struct Type {
  std::uint64_t ptr = 0;
  std::vector<Field> fields;
  std::size_t size = 0;
};

class TreeWriter {
 public:
  fixtures::grfl::GrflWriter w;

  // The set removes duplicate keys and sorts them, so members are laid out in key order. Samples
  // are all the values that share the type, and the first one that is not null decides a key's
  // kind.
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
      for (const Value* s : samples) {
        const Value& v = (*s)[key];
        if (!v.is_null() && sample == nullptr) sample = &v;
        if (v.is_object()) inner.push_back(&v);
        if (const auto* a = v.as_array()) {
          for (const Value& e : *a) inner.push_back(&e);
        }
      }
      // A key that is null in every sample stays kind 2, a pointer to an empty type that is never
      // set.
      Field f{key, 2, type->size, nullptr};
      if (sample != nullptr && sample->is_string()) f.kind = 8;
      if (sample != nullptr && (sample->kind() == Kind::Uint || sample->kind() == Kind::Int)) f.kind = 19;
      if (sample != nullptr && sample->kind() == Kind::Float) f.kind = 10;
      if (sample != nullptr && sample->is_array()) f.kind = 3;
      if (f.kind == 2 || f.kind == 3) f.ref = type_for(inner);
      // An array takes a count of 4 and a pointer of 8. A string, an array and an integer in that
      // order get offsets 0, 8 and 20, size 24.
      type->size += f.kind == 3 ? 12 : f.kind == 8 || f.kind == 2 ? 8 : 4;
      specs.push_back({f.kind, key, f.ref ? f.ref->ptr : 0, 0});
      type->fields.push_back(std::move(f));
    }
    type->ptr = w.type(specs);
    return type;
  }

  void fill(const Type& t, std::uint64_t at, const Value& obj) {
    for (const Field& f : t.fields) {
      const Value& v = obj[f.name];
      const std::uint64_t slot = at + f.offset;
      // A missing or null string, object or array leaves its slot zero, which reads back as null
      // or an empty array.
      switch (f.kind) {
        case 8:
          if (const auto* s = v.as_string()) w.put_u64(slot, w.string(*s));
          break;
        case 19: w.put_i32(slot, static_cast<std::int32_t>(v.as_i64().value_or(0))); break;
        case 10: w.put_f32(slot, static_cast<float>(v.as_f64().value_or(0))); break;
        case 2:
          if (v.is_object()) {
            // An empty object has size 0 but still gets one byte, so its pointer is valid and not
            // null.
            const std::uint64_t p = w.alloc(std::max<std::size_t>(f.ref->size, 1), 8);
            fill(*f.ref, p, v);
            w.put_u64(slot, p);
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

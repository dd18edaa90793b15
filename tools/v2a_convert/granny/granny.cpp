/*
 * Decodes a stored object by walking its type's member list and its bytes side by side. The public
 * calls open a CallScope and hand over to the _inner methods, which recurse through element and
 * back. members and struct_size supply the field lists and strides, and keep their results in maps
 * for later calls. Blob reads go through range or str, so a bad pointer becomes an error that each
 * level passes up. Depth, the active set and the value budget together stop deep, cyclic or
 * heavily shared graphs.
 */
#include "granny/granny.hpp"

#include "files/utf8.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace v2a_convert::granny {

using value::Value;

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Builds the value by shifts, so it reads little-endian on any host: bytes 01 02 00 00 give 513.
// The caller must already have proved that four bytes exist.
std::uint32_t read_u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
         std::uint32_t(d[at + 3]) << 24;
}

std::uint64_t read_u64(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint64_t(read_u32(d, at)) | std::uint64_t(read_u32(d, at + 4)) << 32;
}

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_add_overflow(a, b, &out); }

// Stored size of one element by member kind; 0 marks kinds outside the table (kind 1 is handled apart).
std::uint64_t kind_size(std::uint32_t kind) {
  // These sizes must agree with the fields element reads for the same kind, since they decide
  // where the next member begins. Kind 7, for example, is an 8-byte type, a 4-byte count and an
  // 8-byte pointer, 20 in all.
  switch (kind) {
    case 2: return 8;
    case 3: return 12;
    case 4: return 12;
    case 5: return 16;
    case 7: return 20;
    case 8: return 8;
    case 9: return 68;
    case 10: return 4;
    case 11:
    case 12:
    case 13:
    case 14: return 1;
    case 15:
    case 16:
    case 17:
    case 18: return 2;
    case 19:
    case 20: return 4;
    case 21: return 2;
    case 22: return 8;
    default: return 0;
  }
}

std::string unknown_kind(std::uint32_t kind) { return fmt::format("unknown Granny member kind {}", kind); }

std::optional<double> finite_f32(std::uint32_t bits) {
  float f = std::bit_cast<float>(bits);
  if (!std::isfinite(f)) return std::nullopt;
  return static_cast<double>(f);
}

}  // namespace

float half_to_f32(std::uint16_t h) {
  std::uint32_t sign = std::uint32_t(h >> 15) << 31;
  std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t frac = h & 0x3FF;
  // A zero exponent means no implied leading one: the fraction counts in steps of 2^-24, so 0x0001
  // gives 2^-24 and 0x8000 gives -0.
  if (exp == 0) {
    float v = std::ldexp(static_cast<float>(frac), -24);
    return sign ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7F80'0000u | (frac << 13));
  // The exponent bias changes from 15 to 127, hence the 112, and the 10-bit fraction moves to the
  // top of 23 bits. 0x3C00 has exponent 15, which becomes 127 and gives 1.0.
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (frac << 13));
}

Result<Granny> Granny::create(std::span<const std::uint8_t> data) {
  return create(data, std::numeric_limits<std::uint64_t>::max());
}

Result<Granny> Granny::create(std::span<const std::uint8_t> data, std::uint64_t value_budget) {
  if (data.size() < 4 || std::memcmp(data.data(), "GRFL", 4) != 0) return fail("not a GRFL version 1 image");
  if (data.size() < 8) return fail("truncated GRFL header");
  if (read_u32(data, 4) != 1) return fail("not a GRFL version 1 image");
  if (data.size() < 16) return fail("truncated GRFL header");
  std::uint64_t sections = read_u32(data, 8);
  std::uint64_t flat = read_u32(data, 12);
  // Each section adds 8 bytes after the 32-byte header, so two sections put the blob at byte 48.
  // Both counts are 32-bit values widened to 64, so these sums cannot overflow.
  std::uint64_t start = 32 + 8 * sections;
  // Passing this test also proves that at least 32 bytes exist, which the two root reads below
  // rely on.
  if (start + flat > data.size()) return fail("truncated GRFL blob");
  Granny g;
  g.blob_ = data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(flat));
  g.root_type_ = read_u64(data, 16);
  g.root_object_ = read_u64(data, 24);
  std::uint64_t derived = VALUE_BUDGET_BASE;
  std::uint64_t per_byte = 0;
  if (mul_overflows(flat, VALUE_BUDGET_PER_BYTE, per_byte) || add_overflows(derived, per_byte, derived))
    derived = std::numeric_limits<std::uint64_t>::max();
  // The caller's limit can only lower the derived one: a 1,000-byte blob never allows more than
  // 1,008,000 values.
  g.budget_limit_ = std::min(derived, value_budget);
  return g;
}

Result<std::span<const std::uint8_t>> Granny::range(std::uint64_t pointer, std::uint64_t length) const {
  // This test must come first, because the subtraction would wrap for a smaller pointer. Null
  // fails here too, so callers that accept null must test for it beforehand.
  if (pointer < BASE) return fail("pointer below GRFL base");
  std::uint64_t offset = pointer - BASE;
  std::uint64_t end = 0;
  if (add_overflows(offset, length, end)) return fail("pointer overflow");
  // An end equal to the blob size is allowed: in a 20-byte blob, four bytes at offset 16 pass and
  // at offset 17 fail.
  if (end > blob_.size()) return fail(fmt::format("out of bounds GRFL pointer {:#x}", pointer));
  return blob_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Result<std::uint32_t> Granny::u32(std::uint64_t pointer) const {
  auto r = range(pointer, 4);
  if (!r) return std::unexpected(r.error());
  return read_u32(*r, 0);
}

Result<std::uint64_t> Granny::u64(std::uint64_t pointer) const {
  auto r = range(pointer, 8);
  if (!r) return std::unexpected(r.error());
  return read_u64(*r, 0);
}

Result<Value> Granny::str(std::uint64_t pointer) const {
  if (pointer == 0) return Value();
  if (pointer < BASE || pointer - BASE > blob_.size()) return fail("invalid string pointer");
  auto offset = static_cast<std::size_t>(pointer - BASE);
  // The terminating zero must lie inside this window, so the longest accepted string has 4,095
  // bytes. A pointer to the blob's very end leaves nothing to scan and fails.
  std::size_t scan = std::min(MAX_STRING_SCAN, blob_.size() - offset);
  const std::uint8_t* begin = blob_.data() + offset;
  const void* zero = scan ? std::memchr(begin, 0, scan) : nullptr;
  if (!zero) return fail("unterminated GRFL string");
  auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - begin);
  return Value(files::lossy_utf8(std::string_view(reinterpret_cast<const char*>(begin), length)));
}

// Reads records until one has kind 0, then caches the list under the type's address; a failure
// caches nothing. The returned pointer stays valid as other types are added, because std::map does
// not move its nodes. object_inner needs this, since nested decodes add types while it walks a
// list.
Result<const std::vector<Member>*> Granny::members(std::uint64_t type) {
  if (auto it = types_.find(type); it != types_.end()) return &it->second;
  std::vector<Member> list;
  std::uint64_t address = type;
  for (;;) {
    // The test runs before the next record is read, so 4,096 members plus the end record pass and
    // one more member fails.
    if (list.size() > MAX_MEMBERS) return fail("GRFL type has too many members");
    auto kind = u32(address);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == 0) break;
    // A successful read at the record's start keeps these field addresses inside the blob.
    auto name_ptr = u64(address + 4);
    if (!name_ptr) return std::unexpected(name_ptr.error());
    auto name = str(*name_ptr);
    if (!name) return std::unexpected(name.error());
    auto reference = u64(address + 12);
    if (!reference) return std::unexpected(reference.error());
    auto count = u32(address + 20);
    if (!count) return std::unexpected(count.error());
    Member m;
    m.kind = *kind;
    if (auto* s = name->as_string()) m.name = *s;
    m.reference = *reference;
    m.count = static_cast<std::int32_t>(*count);
    list.push_back(std::move(m));
    if (add_overflows(address, TYPE_SIZE, address)) return fail("type pointer overflow");
  }
  return &types_.emplace(type, std::move(list)).first->second;
}

// Gives the bytes a member takes up inside its struct. A count of 1, 0 or less means one element,
// so a kind 19 member takes 4 bytes with count 0 and 12 with count 3.
Result<std::uint64_t> Granny::member_size(const Member& m, std::uint32_t depth) {
  if (depth > MAX_DEPTH) return fail("recursive GRFL type");
  std::uint64_t element = 0;
  if (m.kind == 1) {
    auto s = struct_size(m.reference, depth + 1);
    if (!s) return s;
    element = *s;
  } else {
    element = kind_size(m.kind);
    if (element == 0) return fail(unknown_kind(m.kind));
  }
  std::uint64_t total = 0;
  std::uint64_t count = m.count > 1 ? static_cast<std::uint64_t>(m.count) : 1;
  if (mul_overflows(element, count, total)) return fail("member size overflow");
  return total;
}

// Sums the member sizes with no padding: a kind 19 followed by a kind 8 makes 4 + 8 = 12 bytes. A
// type without members has size 0.
Result<std::uint64_t> Granny::struct_size(std::uint64_t type, std::uint32_t depth) {
  if (depth > MAX_DEPTH) return fail("recursive GRFL type");
  // A size once computed is reused while the depth still leaves room for the nesting it needed; the
  // cache keeps a type graph with shared inline types from costing exponential time.
  if (auto it = sizes_.find(type); it != sizes_.end() && depth + it->second.depth_needed <= MAX_DEPTH)
    return it->second.size;
  auto list = members(type);
  if (!list) return std::unexpected(list.error());
  std::uint64_t sum = 0;
  std::uint32_t needed = (*list)->empty() ? 0 : 1;
  for (const auto& m : **list) {
    auto s = member_size(m, depth + 1);
    if (!s) return s;
    if (add_overflows(sum, *s, sum)) return fail("struct size overflow");
    // An inline struct costs two steps of depth, one in member_size and one in struct_size. A type
    // with only plain members needs 1, and a type holding that one inline needs 3. The lookup
    // cannot miss, because the member_size call above has just made sure of an entry for the
    // reference.
    if (m.kind == 1) needed = std::max(needed, 2 + sizes_.at(m.reference).depth_needed);
  }
  sizes_[type] = SizeEntry{sum, needed};
  return sum;
}

Result<void> Granny::spend(std::uint64_t units) {
  if (__builtin_add_overflow(budget_used_, units, &budget_used_) || budget_used_ > budget_limit_)
    return fail("GRFL image decodes to too many values");
  return {};
}

namespace {
// Resets the value budget when an outer decode call starts and empties the active set when it ends.
struct CallScope {
  std::uint32_t& running;
  std::uint64_t& used;
  std::set<std::pair<std::uint64_t, std::uint64_t>>& active;
  CallScope(std::uint32_t& r, std::uint64_t& u, std::set<std::pair<std::uint64_t, std::uint64_t>>& a)
      : running(r), used(u), active(a) {
    if (running++ == 0) used = 0;
  }
  ~CallScope() {
    if (--running == 0) active.clear();
  }
};
}  // namespace

Result<Value> Granny::root() { return object(root_type_, root_object_, 0); }

Result<Value> Granny::object(std::uint64_t type, std::uint64_t pointer, std::uint32_t depth) {
  // The scope must open before anything is spent, since it zeroes what the previous call used. Its
  // destructor also runs when decoding fails.
  CallScope scope(calls_running_, budget_used_, active_);
  return object_inner(type, pointer, depth);
}

Result<Value> Granny::array(std::uint64_t type, std::uint64_t pointer, std::int64_t count, std::uint32_t depth) {
  CallScope scope(calls_running_, budget_used_, active_);
  return array_inner(type, pointer, count, depth);
}

Result<Value> Granny::member(const Member& m, std::uint64_t address, std::uint32_t depth) {
  CallScope scope(calls_running_, budget_used_, active_);
  return member_inner(m, address, depth);
}

Result<Value> Granny::object_inner(std::uint64_t type, std::uint64_t pointer, std::uint32_t depth) {
  if (depth > MAX_DEPTH) return fail("GRFL object nesting too deep");
  auto key = std::make_pair(type, pointer);
  // Meeting the same pair again on this path means the object contains itself. The type is part of
  // the key because an inline struct placed first shares its owner's address. This return leaves
  // the entry in place, as the outer decode still needs it.
  if (!active_.insert(key).second) return fail("cyclic GRFL object reference");
  // The lambda brings all the returns of the body to one place, so the key is erased after failure
  // as well as success. Without the erase, a second reference to an already finished object would
  // be reported as a cycle.
  auto result = [&]() -> Result<Value> {
    if (auto s = spend(); !s) return std::unexpected(s.error());
    auto list = members(type);
    if (!list) return std::unexpected(list.error());
    Value obj = Value::object();
    std::uint64_t cursor = pointer;
    for (const auto& m : **list) {
      auto size = member_size(m, 0);
      if (!size) return std::unexpected(size.error());
      auto v = member_inner(m, cursor, depth + 1);
      if (!v) return v;
      obj.set(m.name, std::move(*v));
      if (add_overflows(cursor, *size, cursor)) return fail("object pointer overflow");
    }
    return obj;
  }();
  active_.erase(key);
  return result;
}

Result<Value> Granny::array_inner(std::uint64_t type, std::uint64_t pointer, std::int64_t count, std::uint32_t depth) {
  // A null pointer gives an empty array even with a positive count, and a negative count does the
  // same.
  if (count <= 0 || pointer == 0) return Value::array();
  if (count > MAX_ITEMS) return fail("GRFL array too large");
  auto stride = struct_size(type, 0);
  if (!stride) return std::unexpected(stride.error());
  std::uint64_t extent = 0;
  if (mul_overflows(*stride, static_cast<std::uint64_t>(count), extent)) return fail("array size overflow");
  // Checking the whole extent once means the element addresses in the loop cannot wrap. A type
  // without members has stride 0 and passes at any count up to MAX_ITEMS, which is why the reserve
  // below is held to the remaining budget.
  if (auto r = range(pointer, extent); !r) return std::unexpected(r.error());
  Array items;
  items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(count), budget_limit_ - std::min(budget_limit_, budget_used_))));
  for (std::int64_t i = 0; i < count; ++i) {
    auto v = object_inner(type, pointer + static_cast<std::uint64_t>(i) * *stride, depth + 1);
    if (!v) return v;
    items.push_back(std::move(*v));
  }
  return Value(std::move(items));
}

Result<Value> Granny::member_inner(const Member& m, std::uint64_t address, std::uint32_t depth) {
  if (depth > MAX_DEPTH) return fail("GRFL nesting too deep");
  if (m.count < 2) return element(m, address, depth);
  Member single = m;
  // With the count cleared, member_size gives the stride of one element, and the recursive call
  // goes straight to element instead of looping here again.
  single.count = 0;
  auto size = member_size(single, 0);
  if (!size) return std::unexpected(size.error());
  std::uint64_t extent = 0;
  if (mul_overflows(*size, static_cast<std::uint64_t>(m.count), extent)) return fail("member array overflow");
  if (auto r = range(address, extent); !r) return std::unexpected(r.error());
  Array items;
  // Zero-sized elements pass the range check at any count, so reserve no more than the budget allows.
  items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(m.count), budget_limit_ - std::min(budget_limit_, budget_used_))));
  for (std::int32_t i = 0; i < m.count; ++i) {
    auto v = member_inner(single, address + static_cast<std::uint64_t>(i) * *size, depth + 1);
    if (!v) return v;
    items.push_back(std::move(*v));
  }
  return Value(std::move(items));
}

Result<Value> Granny::element(const Member& m, std::uint64_t address, std::uint32_t depth) {
  // Addresses of later fields; a field read at the element's start has already proved they fit.
  auto at = [&](std::uint64_t offset) -> Result<std::uint64_t> {
    std::uint64_t a = 0;
    if (add_overflows(address, offset, a)) return fail("pointer overflow");
    return a;
  };
  auto read32 = [&](std::uint64_t offset) -> Result<std::uint32_t> {
    auto a = at(offset);
    if (!a) return std::unexpected(a.error());
    return u32(*a);
  };
  auto read64 = [&](std::uint64_t offset) -> Result<std::uint64_t> {
    auto a = at(offset);
    if (!a) return std::unexpected(a.error());
    return u64(*a);
  };
// Declares var and makes element return its error on failure. It expands to two statements and a
// declaration in scope, so each use needs a braced block.
#define SK_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(var.error())

  // The kinds named here are charged later, either after their fields have been read or by
  // object_inner, which charges one unit per object. Charging them here as well would count them
  // twice.
  if (m.kind != 1 && m.kind != 2 && m.kind != 3 && m.kind != 4 && m.kind != 5 && m.kind != 7) {
    if (auto s = spend(); !s) return std::unexpected(s.error());
  }
  switch (m.kind) {
    case 1: return object_inner(m.reference, address, depth + 1);
    case 2: {
      SK_TRY(p, read64(0));
      if (*p == 0) {
        if (auto s = spend(); !s) return std::unexpected(s.error());
        return Value();
      }
      return object_inner(m.reference, *p, depth + 1);
    }
    case 3: {
      SK_TRY(count, read32(0));
      SK_TRY(p, read64(4));
      if (auto s = spend(); !s) return std::unexpected(s.error());
      return array_inner(m.reference, *p, static_cast<std::int32_t>(*count), depth + 1);
    }
    case 4: {
      SK_TRY(count_bits, read32(0));
      SK_TRY(p, read64(4));
      if (auto s = spend(); !s) return std::unexpected(s.error());
      auto count = static_cast<std::int32_t>(*count_bits);
      if (count <= 0) return Value::array();
      if (count > MAX_ITEMS) return fail("GRFL reference array too large");
      // The table has one 8-byte pointer per entry, so three entries need 24 bytes. It must fit in
      // the blob, which also bounds the reserve below. Unlike kind 3, a null pointer with a
      // positive count is an error.
      SK_TRY(table, range(*p, 8 * static_cast<std::uint64_t>(count)));
      Array items;
      items.reserve(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i) {
        std::uint64_t entry = read_u64(*table, static_cast<std::size_t>(i) * 8);
        // A null entry stays in the array as a null value, so the entries after it keep their
        // index.
        if (entry == 0) {
          if (auto s = spend(); !s) return std::unexpected(s.error());
          items.emplace_back();
          continue;
        }
        auto v = object_inner(m.reference, entry, depth + 1);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      return Value(std::move(items));
    }
    case 5: {
      SK_TRY(type, read64(0));
      SK_TRY(p, read64(8));
      if (*type == 0 || *p == 0) {
        if (auto s = spend(); !s) return std::unexpected(s.error());
        return Value();
      }
      return object_inner(*type, *p, depth + 1);
    }
    case 7: {
      SK_TRY(type, read64(0));
      SK_TRY(count, read32(8));
      SK_TRY(p, read64(12));
      if (auto s = spend(); !s) return std::unexpected(s.error());
      // A null type has no descriptor to read; array_inner would fail on it for a positive count
      // and a non-null pointer.
      if (*type == 0) return Value::array();
      return array_inner(*type, *p, static_cast<std::int32_t>(*count), depth + 1);
    }
    case 8: {
      SK_TRY(p, read64(0));
      auto s = str(*p);
      // Long strings weigh more, so that repeated references to them cannot fill the memory either.
      if (s && s->is_string()) {
        // This comes on top of the unit spent before the switch: a 40-byte string costs 1 + 2 = 3.
        if (auto spent = spend(s->as_string()->size() / 16); !spent) return std::unexpected(spent.error());
      }
      return s;
    }
    case 9: {
      // Field by field, so that a refusal names the first field out of range, as for other kinds.
      SK_TRY(flags, read32(0));
      double f[16];
      for (int i = 0; i < 16; ++i) {
        SK_TRY(bits, read32(4 + 4 * static_cast<std::uint64_t>(i)));
        auto v = finite_f32(*bits);
        if (!v) return fail("non-finite GRFL value");
        f[i] = *v;
      }
      Value t = Value::object();
      t.set("flags", Value(*flags));
      t.set("position", Value(Array{f[0], f[1], f[2]}));
      t.set("orientation", Value(Array{f[3], f[4], f[5], f[6]}));
      t.set("scale_shear", Value(Array{Value(Array{f[7], f[8], f[9]}), Value(Array{f[10], f[11], f[12]}),
                                       Value(Array{f[13], f[14], f[15]})}));
      return t;
    }
    case 10: {
      SK_TRY(bits, u32(address));
      auto v = finite_f32(*bits);
      if (!v) return fail("non-finite GRFL value");
      return Value(*v);
    }
    case 11:
    case 13: {
      SK_TRY(b, range(address, 1));
      // The cast through int8_t keeps the sign: byte 0xFF gives -1 here but 255 for kinds 12 and
      // 14.
      return Value(static_cast<std::int64_t>(static_cast<std::int8_t>((*b)[0])));
    }
    case 12:
    case 14: {
      SK_TRY(b, range(address, 1));
      return Value(static_cast<std::uint64_t>((*b)[0]));
    }
    // clang-format off
    case 15: case 17: case 16: case 18: case 21: {
      SK_TRY(b, range(address, 2));
      // The low byte comes first, so bytes FE FF make 0xFFFE: -2 for kinds 15 and 17, 65534 for 16
      // and 18. Kind 21 takes the same bits as a half float.
      auto bits = static_cast<std::uint16_t>((*b)[0] | (*b)[1] << 8);
      if (m.kind == 15 || m.kind == 17) return Value(static_cast<std::int64_t>(static_cast<std::int16_t>(bits)));
      if (m.kind == 16 || m.kind == 18) return Value(static_cast<std::uint64_t>(bits));
      float f = half_to_f32(bits);
      if (!std::isfinite(f)) return fail("non-finite GRFL value");
      return Value(static_cast<double>(f));
    }
    // clang-format on
    case 19: {
      SK_TRY(bits, u32(address));
      return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(*bits)));
    }
    case 20: {
      SK_TRY(bits, u32(address));
      return Value(static_cast<std::uint64_t>(*bits));
    }
    // The 8 bytes count in the struct's layout but are not read here, so the result is null
    // whatever they hold.
    case 22: return Value();
    default: return fail(unknown_kind(m.kind));
  }
#undef SK_TRY
}

}  // namespace v2a_convert::granny

/*
 * Finds the "Animations" member of a Granny file's root object and hands out its objects one at a
 * time. animations collects type and pointer pairs, and next decodes one pair per call with the
 * reader that Animations owns.
 */
#include "granny/animations.hpp"

namespace v2a_convert::granny {

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
}  // namespace

std::optional<Result<value::Value>> Animations::next() {
  if (next_ == pointers_.size()) return std::nullopt;
  // The position advances before decoding, so an object that fails is not tried again and the
  // caller may go on to the next.
  const auto [type, pointer] = pointers_[next_++];
  return granny_.object(type, pointer, 0);
}

Result<Animations> animations(Granny reader) {
  Animations out(std::move(reader));
  Granny& g = out.granny_;
  auto list = g.members(g.root_type());
  if (!list) return std::unexpected(list.error());
  std::uint64_t cursor = g.root_object();
  for (const Member& m : **list) {
    auto size = g.member_size(m, 0);
    if (!size) return std::unexpected(size.error());
    if (m.name != "Animations") {
      // The member's address is the sum of the sizes before it: after members of 8 and 12 bytes it
      // lies at root + 20.
      if (__builtin_add_overflow(cursor, *size, &cursor)) return fail("root pointer overflow");
      continue;
    }
    if (m.kind != 3 && m.kind != 4) return fail("unsupported animations container");
    auto count_bits = g.u32(cursor);
    if (!count_bits) return std::unexpected(count_bits.error());
    std::uint64_t at = 0;
    if (__builtin_add_overflow(cursor, std::uint64_t{4}, &at)) return fail("root pointer overflow");
    auto pointer = g.u64(at);
    if (!pointer) return std::unexpected(pointer.error());
    const auto signed_count = static_cast<std::int32_t>(*count_bits);
    if (signed_count > MAX_ITEMS) return fail("too many animations");
    // A negative count is treated as zero and gives an empty sequence.
    const std::uint64_t count = signed_count > 0 ? static_cast<std::uint64_t>(signed_count) : 0;
    // Kind 4 holds an array of 8-byte pointers, kind 3 the records themselves, one struct size
    // apart.
    std::uint64_t stride = 8;
    if (m.kind == 3) {
      auto s = g.struct_size(m.reference, 0);
      if (!s) return std::unexpected(s.error());
      stride = *s;
    }
    if (count == 0) return out;
    std::uint64_t extent = 0;
    if (__builtin_mul_overflow(stride, count, &extent)) return fail("animation array overflow");
    auto bytes = g.range(*pointer, extent);
    if (!bytes) return std::unexpected(bytes.error());
    out.pointers_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t target = *pointer + i * stride;
      if (m.kind == 4) {
        target = 0;
        // Assembles the little-endian pointer from its highest byte down.
        for (int b = 7; b >= 0; --b)
          target = target << 8 | (*bytes)[static_cast<std::size_t>(8 * i) + static_cast<std::size_t>(b)];
      }
      // Null pointers are dropped, so fewer than `count` objects may follow.
      if (target != 0) out.pointers_.emplace_back(m.reference, target);
    }
    return out;
  }
  return fail("missing Animations field");
}

}  // namespace v2a_convert::granny

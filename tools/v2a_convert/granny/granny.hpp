// Safe reader of GRFL images, the self-describing flat images of Granny files. It checks the image
// header, then walks the type descriptors stored in the image to decode any stored object into a value
// tree. Every pointer, count, size and string is checked before use; nesting and array lengths are
// bounded. The reader borrows the caller's image bytes and must not outlive them.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::granny {

// Every non-null pointer is BASE plus a byte offset into the flat blob.
inline constexpr std::uint64_t BASE = 0x1'0000'0000ULL;
// Distance between stored member records of a type descriptor.
inline constexpr std::uint64_t TYPE_SIZE = 44;
// Largest element count of a decoded array.
inline constexpr std::int64_t MAX_ITEMS = 10'000'000;
inline constexpr std::size_t MAX_MEMBERS = 4096;
inline constexpr std::uint32_t MAX_DEPTH = 128;
inline constexpr std::size_t MAX_STRING_SCAN = 4096;
// One decode call produces at most VALUE_BUDGET_BASE + VALUE_BUDGET_PER_BYTE * (blob length) values (a
// string counts one more for every 16 bytes), so a small image whose objects share references cannot
// expand into an exponential tree.
inline constexpr std::uint64_t VALUE_BUDGET_BASE = 1'000'000;
inline constexpr std::uint64_t VALUE_BUDGET_PER_BYTE = 8;

struct Member {
  std::uint32_t kind = 0;
  std::string name;
  std::uint64_t reference = 0;
  std::int32_t count = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using value::Array;

class Granny {
 public:
  // Validates the header of a GRFL image and locates its flat blob.
  static Result<Granny> create(std::span<const std::uint8_t> data);
  // As create, with an explicit limit on the values one decode call may produce.
  static Result<Granny> create(std::span<const std::uint8_t> data, std::uint64_t value_budget);

  // Decodes the root object; may be called again and gives the same result.
  Result<value::Value> root();

  std::uint64_t root_type() const { return root_type_; }
  std::uint64_t root_object() const { return root_object_; }
  std::span<const std::uint8_t> blob() const { return blob_; }

  // Checked access to the blob, for readers built on this one.
  Result<std::span<const std::uint8_t>> range(std::uint64_t pointer, std::uint64_t length) const;
  Result<std::uint32_t> u32(std::uint64_t pointer) const;
  Result<std::uint64_t> u64(std::uint64_t pointer) const;
  // The string at a pointer; pointer 0 gives null.
  Result<value::Value> str(std::uint64_t pointer) const;

  Result<const std::vector<Member>*> members(std::uint64_t type);
  Result<std::uint64_t> member_size(const Member& m, std::uint32_t depth);
  Result<std::uint64_t> struct_size(std::uint64_t type, std::uint32_t depth);
  // Decodes one object; each call of these starts a fresh value budget when none is running.
  Result<value::Value> object(std::uint64_t type, std::uint64_t pointer, std::uint32_t depth);
  Result<value::Value> array(std::uint64_t type, std::uint64_t pointer, std::int64_t count, std::uint32_t depth);
  Result<value::Value> member(const Member& m, std::uint64_t address, std::uint32_t depth);

 private:
  Granny() = default;
  Result<value::Value> object_inner(std::uint64_t type, std::uint64_t pointer, std::uint32_t depth);
  Result<value::Value> array_inner(std::uint64_t type, std::uint64_t pointer, std::int64_t count, std::uint32_t depth);
  Result<value::Value> member_inner(const Member& m, std::uint64_t address, std::uint32_t depth);
  Result<value::Value> element(const Member& m, std::uint64_t address, std::uint32_t depth);
  Result<void> spend(std::uint64_t units = 1);

  std::span<const std::uint8_t> blob_;
  std::uint64_t root_type_ = 0;
  std::uint64_t root_object_ = 0;
  struct SizeEntry {
    std::uint64_t size;
    std::uint32_t depth_needed;
  };
  std::map<std::uint64_t, std::vector<Member>> types_;
  std::map<std::uint64_t, SizeEntry> sizes_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> active_;
  std::uint64_t budget_limit_ = 0;
  std::uint64_t budget_used_ = 0;
  std::uint32_t calls_running_ = 0;
};

// IEEE 754 half to single conversion.
float half_to_f32(std::uint16_t bits);

}  // namespace v2a_convert::granny

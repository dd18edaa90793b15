#pragma once
// SparseBuffer<T>: the CPU side of a growable storage buffer of fixed-size records, with a mark per
// element that must reach the GPU. set() writes and marks only when the bytes differ; writing past the
// end grows the array with zero records, which are marked too. The upload step sends the marked
// elements and clears the marks. Elements of distinct indices may be set from several threads at once
// (marks are set with an atomic OR on their 64-bit word); growing is single-threaded.
//   SparseBuffer<Material> materials{"varnel_materials"};
//   materials.set(3, record);  for (auto i : materials.marked()) upload(i, materials[i]);

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnel::scene::binder {

template <class T>
class SparseBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit SparseBuffer(std::string_view label) : label_(label) {}

  std::string_view label() const { return label_; }
  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  const T& operator[](std::size_t i) const { return elements_[i]; }
  const std::vector<T>& elements() const { return elements_; }

  // Grows to at least `n` elements; new ones are zero and marked.
  void grow(std::size_t n) {
    if (n <= elements_.size()) return;
    const std::size_t old = elements_.size();
    elements_.resize(n, zero());
    marks_.resize((n + 63) / 64, 0);
    for (std::size_t i = old; i < n; ++i) mark(i);
  }
  // Stores `value` at `i` (growing first); true when it differed from what was stored.
  bool set(std::size_t i, const T& value) {
    if (i >= elements_.size()) grow(i + 1);
    if (std::memcmp(&elements_[i], &value, sizeof(T)) == 0) return false;
    elements_[i] = value;
    mark(i);
    return true;
  }
  bool is_marked(std::size_t i) const {
    return i < elements_.size() && (std::atomic_ref(const_cast<std::uint64_t&>(marks_[i / 64])).load() >> (i % 64) & 1);
  }
  std::vector<std::size_t> marked() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < elements_.size(); ++i)
      if (is_marked(i)) out.push_back(i);
    return out;
  }
  void clear_marks() { std::fill(marks_.begin(), marks_.end(), 0); }

 private:
  static T zero() {
    T t;
    std::memset(static_cast<void*>(&t), 0, sizeof(T));
    return t;
  }
  void mark(std::size_t i) { std::atomic_ref(marks_[i / 64]).fetch_or(std::uint64_t{1} << (i % 64)); }

  std::string_view label_;
  std::vector<T> elements_;
  std::vector<std::uint64_t> marks_;
};

}  // namespace varnel::scene::binder

#pragma once
// Messages: double-buffered queues of plain values. Writers append; every reader keeps its own cursor and
// sees each message once as long as it runs at least once per frame (messages live for two updates).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ecs {

template <class M>
class Messages {
 public:
  void write(M m) { newer_.push_back(std::move(m)); }
  template <class It>
  void write_batch(It first, It last) {
    for (; first != last; ++first) write(*first);
  }
  // Drops the older buffer; the newer one becomes the older. Runs once per frame (First schedule).
  void update() {
    older_start_ = newer_start_;
    older_ = std::move(newer_);
    newer_.clear();
    newer_start_ = older_start_ + older_.size();
  }
  void clear() {
    older_start_ = newer_start_ = next_id();
    older_.clear();
    newer_.clear();
  }
  std::uint64_t next_id() const { return newer_start_ + newer_.size(); }
  std::uint64_t oldest_id() const { return older_start_; }
  std::size_t len() const { return older_.size() + newer_.size(); }
  bool is_empty() const { return len() == 0; }

  // Messages with an id at or above `from`, oldest first.
  template <class F>
  void for_each_from(std::uint64_t from, F&& fn) const {
    for (std::size_t i = 0; i < older_.size(); ++i)
      if (older_start_ + i >= from) fn(older_[i]);
    for (std::size_t i = 0; i < newer_.size(); ++i)
      if (newer_start_ + i >= from) fn(newer_[i]);
  }
  const M* at(std::uint64_t id) const {
    if (id >= older_start_ && id < older_start_ + older_.size()) return &older_[id - older_start_];
    if (id >= newer_start_ && id < newer_start_ + newer_.size()) return &newer_[id - newer_start_];
    return nullptr;
  }

 private:
  std::vector<M> older_, newer_;
  std::uint64_t older_start_ = 0, newer_start_ = 0;
};

// A reader's position in one message queue.
template <class M>
class MessageCursor {
 public:
  std::uint64_t unread(const Messages<M>& q) const {
    const auto from = next_ < q.oldest_id() ? q.oldest_id() : next_;
    return q.next_id() - from;
  }
  std::vector<const M*> read(const Messages<M>& q) {
    std::vector<const M*> out;
    auto from = next_ < q.oldest_id() ? q.oldest_id() : next_;
    for (auto id = from; id < q.next_id(); ++id) out.push_back(q.at(id));
    next_ = q.next_id();
    return out;
  }
  void clear(const Messages<M>& q) { next_ = q.next_id(); }

 private:
  std::uint64_t next_ = 0;
};

}  // namespace ecs

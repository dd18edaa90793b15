// A bounded channel from any number of sending threads to one receiver. A send either gives up at
// once when the channel is full (try_send) or waits for room (send); both fail quietly once the
// receiver has been dropped, so a sender never notices a window that has gone away. The receiver
// takes messages without waiting and learns when every sender has gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace launcher::jobs {

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  bool try_send(T value) {
    std::lock_guard lock(mutex_);
    if (!receiver_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    return true;
  }
  bool send(T value) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return !receiver_ || queue_.size() < capacity_; });
    if (!receiver_) return false;
    queue_.push_back(std::move(value));
    return true;
  }
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return value;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  bool senders_gone() const {
    std::lock_guard lock(mutex_);
    return senders_ == 0;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    std::lock_guard lock(mutex_);
    --senders_;
  }
  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_ = false;
    queue_.clear();
    room_.notify_all();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<T> queue_;
  std::size_t senders_ = 0;
  bool receiver_ = true;
};

// The sending end; copies are further senders.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) { channel_->add_sender(); }
  Sender(const Sender& other) : Sender(other.channel_) {}
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  bool try_send(T value) const { return channel_ && channel_->try_send(std::move(value)); }
  bool send(T value) const { return channel_ && channel_->send(std::move(value)); }
  // Closes this end early; later sends fail.
  void release() {
    if (channel_) channel_->drop_sender();
    channel_.reset();
  }

 private:
  std::shared_ptr<Channel<T>> channel_;
};

// The receiving end; dropping it makes every send fail and frees what was queued.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  std::optional<T> try_receive() { return channel_ ? channel_->try_receive() : std::nullopt; }
  std::size_t size() const { return channel_ ? channel_->size() : 0; }
  // True once every sender is gone; messages already queued can still be taken.
  bool senders_gone() const { return !channel_ || channel_->senders_gone(); }

 private:
  void close() {
    if (channel_) channel_->drop_receiver();
    channel_.reset();
  }
  std::shared_ptr<Channel<T>> channel_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto channel = std::make_shared<Channel<T>>(capacity);
  return {Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace launcher::jobs

/*
 * Turns a plain callable into a System that can be stored and run without knowing its signature.
 * make_system reads the parameter types through Signature and builds a FunctionSystem, which keeps
 * one State per parameter between runs and has Param<P>::get build a fresh argument from it for
 * every call. Change detection rests on the tick pair in SystemMeta, which run() passes on to the
 * arguments that compare ticks. World changes queued through Commands wait in that parameter's
 * state until apply_deferred, so a system's owner calls run first and apply_deferred later.
 */
#pragma once
// Systems: free functions (or lambdas) whose parameters the scheduler fills. Parameter kinds:
//   Query<...>, Res<T>, ResMut<T>, OptRes<T>, OptResMut<T>, NonSend<T>, NonSendMut<T>, Local<T>,
//   Commands, MessageReader<M>, MessageWriter<M>, RemovedComponents<T>, World& (exclusive system).
// Observers take On<E> first. Conditions are systems returning bool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ecs/commands.hpp"
#include "ecs/query.hpp"
#include "ecs/world.hpp"

namespace ecs {

struct SystemMeta {
  std::string name;
  // The tick of the system's previous completed run. It moves only when the system really runs, so
  // changes made while a run condition held the system back still count as new at its next run.
  Tick last_run = 0;
  Tick this_run = 0;
};

// Shared read access to a resource; the system fails when it is missing.
template <class T>
class Res {
 public:
  Res(const T* v, const ComponentTicks* t, Tick last_run, Tick this_run)
      : value_(v), ticks_(t), last_run_(last_run), this_run_(this_run) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& get() const { return *value_; }
  // Compares against the system's own last run, not against a frame. With last_run 5 and this_run
  // 9, a change stamped 7 is reported here, while a system that last ran at 8 does not see it as
  // new.
  bool is_changed() const { return tick_is_newer(ticks_->changed, last_run_, this_run_); }
  bool is_added() const { return tick_is_newer(ticks_->added, last_run_, this_run_); }

 private:
  const T* value_;
  const ComponentTicks* ticks_;
  Tick last_run_, this_run_;
};

// Exclusive access to a resource: get_mut() and set_if_neq() mark it changed, get() and -> only read.
template <class T>
class ResMut {
 public:
  ResMut(T* v, ComponentTicks* t, Tick last_run, Tick this_run) : inner_(v, t, last_run, this_run) {}
  const T& get() const { return inner_.get(); }
  const T* operator->() const { return &inner_.get(); }
  const T& operator*() const { return inner_.get(); }
  T& get_mut() { return inner_.get_mut(); }
  bool set_if_neq(T v) { return inner_.set_if_neq(std::move(v)); }
  T& bypass_change_detection() { return inner_.bypass_change_detection(); }
  bool is_changed() const { return inner_.is_changed(); }
  bool is_added() const { return inner_.is_added(); }
  void set_changed() { inner_.set_changed(); }

 private:
  // Carries the value, its ticks and the run's tick pair together, so that writing and stamping
  // the change stay in one place; this class only forwards to it.
  Mut<T> inner_;
};

// Access to a resource that may be missing: the system still runs and has to test for it. get()
// and -> give null when it is missing, while * and res() require has_value().
template <class T>
class OptRes {
 public:
  explicit OptRes(std::optional<Res<T>> r) : r_(std::move(r)) {}
  explicit operator bool() const { return r_.has_value(); }
  bool has_value() const { return r_.has_value(); }
  const T* get() const { return r_ ? &r_->get() : nullptr; }
  const T* operator->() const { return get(); }
  const T& operator*() const { return **r_; }
  const Res<T>& res() const { return *r_; }

 private:
  std::optional<Res<T>> r_;
};

// The writable counterpart of OptRes. Here * and -> lead to the ResMut rather than to the value,
// so a write reads r->get_mut() and still goes through change detection. Both require has_value().
template <class T>
class OptResMut {
 public:
  explicit OptResMut(std::optional<ResMut<T>> r) : r_(std::move(r)) {}
  explicit operator bool() const { return r_.has_value(); }
  bool has_value() const { return r_.has_value(); }
  ResMut<T>& operator*() { return *r_; }
  ResMut<T>* operator->() { return &*r_; }

 private:
  std::optional<ResMut<T>> r_;
};

// Main-thread resources.
template <class T>
class NonSend : public Res<T> {
  using Res<T>::Res;
};
// Adds no behaviour to ResMut; being a type of its own is what selects the Param specialisation
// that looks in the world's non-send slots instead of the ordinary resources.
template <class T>
class NonSendMut : public ResMut<T> {
  using ResMut<T>::ResMut;
};

// Per-system state, default-constructed before the first run and kept between runs.
template <class T>
class Local {
 public:
  explicit Local(T* v) : value_(v) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T& get() const { return *value_; }

 private:
  T* value_;
};

// A system's own view of a message queue. The cursor belongs to the system's parameter state, so
// each reader advances independently and reading takes nothing away from other systems. A null
// queue, which means the resource does not exist, behaves as an empty one.
template <class M>
class MessageReader {
 public:
  MessageReader(const Messages<M>* q, MessageCursor<M>* c) : queue_(q), cursor_(c) {}
  // Unread messages, oldest first; reading moves the cursor past them.
  std::vector<const M*> read_ptrs() { return queue_ ? cursor_->read(*queue_) : std::vector<const M*>{}; }
  template <class F>
  void for_each(F&& fn) {
    // read_ptrs() runs once, before the first call of fn, so the cursor is already past the whole
    // batch; if fn throws, the remaining messages are not delivered again.
    for (auto* m : read_ptrs()) fn(*m);
  }
  std::vector<M> read() {
    std::vector<M> out;
    for (auto* m : read_ptrs()) out.push_back(*m);
    return out;
  }
  std::size_t len() const { return queue_ ? cursor_->unread(*queue_) : 0; }
  bool is_empty() const { return len() == 0; }
  void clear() {
    if (queue_) cursor_->clear(*queue_);
  }

 private:
  const Messages<M>* queue_;
  MessageCursor<M>* cursor_;
};

template <class M>
class MessageWriter {
 public:
  // The queue must not be null, since write() does not test it; the Param specialisation fails the
  // system before building a writer without one.
  explicit MessageWriter(Messages<M>* q) : queue_(q) {}
  void write(M m) { queue_->write(std::move(m)); }

 private:
  Messages<M>* queue_;
};

// Entities that lost component T (or were despawned) since the system last read.
template <class T>
class RemovedComponents {
 public:
  // The log is an ordinary message queue of entities, so this parameter gets its per-system cursor
  // and its read-once behaviour from MessageReader.
  RemovedComponents(const Messages<Entity>* q, MessageCursor<Entity>* c) : reader_(q, c) {}
  std::vector<Entity> read() { return reader_.read(); }
  std::size_t len() const { return reader_.len(); }
  bool is_empty() const { return reader_.is_empty(); }

 private:
  MessageReader<Entity> reader_;
};

// The triggering event of an observer.
template <class E>
class On {
 public:
  On(const E* e, Entity target) : event_(e), target_(target) {}
  const E& event() const { return *event_; }
  const E* operator->() const { return event_; }
  Entity target() const { return target_; }

 private:
  const E* event_;
  Entity target_;
};

namespace detail {

// What an observer run hands to its On<E> parameter, with the event's type erased so that
// System::run can stay virtual. The default value, used for ordinary runs, has a null event.
struct TriggerContext {
  const void* event = nullptr;
  Entity target{};
};

// How a parameter type is supplied: State is what is kept between runs, init() builds it once,
// get() makes the argument for one run, and an optional apply() carries out deferred work. The
// primary template is left undefined, so a system with an unsupported parameter type does not
// compile.
template <class P>
struct Param;

template <class... I>
struct Param<Query<I...>> {
  using State = QueryState<I...>;
  static State init(World& w) { return State(w); }
  static Query<I...> get(State& s, World& w, const SystemMeta& m, const TriggerContext&) {
    return Query<I...>(w, s, m.last_run, m.this_run);
  }
};

// Callers dereference the slot or queue straight after their null check, so this must never
// return.
[[noreturn]] void missing_resource(const SystemMeta& m, std::string_view type);

template <class T>
struct Param<Res<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static Res<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.resource_slot<T>();
    if (!s) missing_resource(m, type_name<T>());
    return Res<T>(static_cast<const T*>(s->ptr), &s->ticks, m.last_run, m.this_run);
  }
};
template <class T>
struct Param<ResMut<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static ResMut<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.resource_slot<T>();
    if (!s) missing_resource(m, type_name<T>());
    return ResMut<T>(static_cast<T*>(s->ptr), &s->ticks, m.last_run, m.this_run);
  }
};
template <class T>
struct Param<OptRes<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static OptRes<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.resource_slot<T>();
    if (!s) return OptRes<T>(std::nullopt);
    return OptRes<T>(Res<T>(static_cast<const T*>(s->ptr), &s->ticks, m.last_run, m.this_run));
  }
};
template <class T>
struct Param<OptResMut<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static OptResMut<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.resource_slot<T>();
    if (!s) return OptResMut<T>(std::nullopt);
    return OptResMut<T>(ResMut<T>(static_cast<T*>(s->ptr), &s->ticks, m.last_run, m.this_run));
  }
};
template <class T>
struct Param<NonSend<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static NonSend<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.non_send_slot<T>();
    if (!s) missing_resource(m, type_name<T>());
    return NonSend<T>(static_cast<const T*>(s->ptr), &s->ticks, m.last_run, m.this_run);
  }
};
template <class T>
struct Param<NonSendMut<T>> {
  struct State {};
  static State init(World&) { return {}; }
  static NonSendMut<T> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto s = w.non_send_slot<T>();
    if (!s) missing_resource(m, type_name<T>());
    return NonSendMut<T>(static_cast<T*>(s->ptr), &s->ticks, m.last_run, m.this_run);
  }
};
template <class T>
struct Param<Local<T>> {
  using State = std::unique_ptr<T>;
  // On the heap, so that the address Local points to stays the same and T need not be movable.
  static State init(World&) { return std::make_unique<T>(); }
  static Local<T> get(State& s, World&, const SystemMeta&, const TriggerContext&) { return Local<T>(s.get()); }
};
template <>
struct Param<Commands> {
  using State = std::unique_ptr<CommandQueue>;
  static State init(World&) { return std::make_unique<CommandQueue>(); }
  static Commands get(State& s, World& w, const SystemMeta&, const TriggerContext&) { return Commands(w, *s); }
  static void apply(State& s, World& w) { s->apply(w); }
};
template <class M>
struct Param<MessageReader<M>> {
  using State = std::unique_ptr<MessageCursor<M>>;
  static State init(World&) { return std::make_unique<MessageCursor<M>>(); }
  static MessageReader<M> get(State& s, World& w, const SystemMeta&, const TriggerContext&) {
    // Looked up afresh on every run, and null is passed through: a system may read messages whose
    // queue is only added to the world later.
    return MessageReader<M>(w.get_resource<Messages<M>>(), s.get());
  }
};
template <class M>
struct Param<MessageWriter<M>> {
  struct State {};
  static State init(World&) { return {}; }
  static MessageWriter<M> get(State&, World& w, const SystemMeta& m, const TriggerContext&) {
    auto q = w.get_resource_mut<Messages<M>>();
    // Unlike a reader, a writer needs the queue to exist, because a message written nowhere would
    // be lost silently.
    if (!q) missing_resource(m, type_name<Messages<M>>());
    return MessageWriter<M>(q);
  }
};
template <class T>
struct Param<RemovedComponents<T>> {
  using State = std::unique_ptr<MessageCursor<Entity>>;
  static State init(World&) { return std::make_unique<MessageCursor<Entity>>(); }
  static RemovedComponents<T> get(State& s, World& w, const SystemMeta&, const TriggerContext&) {
    return RemovedComponents<T>(&w.removed_log<T>(), s.get());
  }
};
template <class E>
struct Param<On<E>> {
  struct State {};
  static State init(World&) { return {}; }
  static On<E> get(State&, World&, const SystemMeta&, const TriggerContext& t) {
    // The cast is unchecked: whoever runs the system must pass a context whose event really is an
    // E.
    return On<E>(static_cast<const E*>(t.event), t.target);
  }
};

// Exclusive systems take the world itself; no state.
template <>
struct Param<World> {
  // Never filled, but FunctionSystem names the State of every parameter in the type of states_,
  // even for exclusive systems. There is no get(), because run() passes the world directly.
  struct State {};
  static State init(World&) { return {}; }
};

// Detects the optional apply(). An apply() whose arguments do not fit makes this false rather than
// causing an error, and the parameter's deferred work is then skipped.
template <class P>
concept DeferredParam = requires(typename Param<P>::State& s, World& w) {
  Param<P>::apply(s, w);
};

// Strips references and const, so that Res<T> and const Res<T>& use the same Param specialisation.
template <class A>
using ParamOf = std::remove_cvref_t<A>;

// Takes the return and parameter types of a callable. A lambda goes through its operator(), which
// therefore must be neither overloaded nor generic; the specialisations below reduce functions and
// member functions to the function pointer form.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

// The function's address, by which before() and after() find a system. Lambdas and other function
// objects give 0, meaning no key: order_target rejects them and the schedule does not index them.
// A function added twice gives both systems the same key, so a constraint naming it applies to
// both.
template <class F>
std::uintptr_t function_key(const F& f) {
  if constexpr (std::is_pointer_v<std::decay_t<F>> && std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>)
    return reinterpret_cast<std::uintptr_t>(f);
  else if constexpr (std::is_function_v<F>)
    return reinterpret_cast<std::uintptr_t>(&f);
  else
    return 0;
}

}  // namespace detail

// A runnable system: initialise once, run, then apply its deferred commands when the schedule says.
class System {
 public:
  // Virtual because schedules own and delete systems through pointers to this base.
  virtual ~System() = default;
  virtual void initialize(World& world) = 0;
  // Returns the value of a condition, true for other systems.
  virtual bool run(World& world, const detail::TriggerContext& ctx = {}) = 0;
  virtual void apply_deferred(World&) {}
  virtual bool is_exclusive() const { return false; }
  const std::string& name() const { return meta_.name; }
  std::uintptr_t key() const { return key_; }
  // Mutable access, which the schedule uses to clamp last_run against the current tick.
  SystemMeta& meta() { return meta_; }

 protected:
  SystemMeta meta_;
  std::uintptr_t key_ = 0;
  bool initialized_ = false;
};

template <class F, class Ret, class Args>
class FunctionSystem;

template <class F, class Ret, class... A>
class FunctionSystem<F, Ret, std::tuple<A...>> final : public System {
  // Only a parameter written exactly as World& makes a system exclusive.
  static constexpr bool kExclusive = (std::is_same_v<A, World&> || ...);

 public:
  FunctionSystem(F f, std::string name, std::uintptr_t key) : f_(std::move(f)) {
    meta_.name = std::move(name);
    key_ = key;
  }
  void initialize(World& world) override {
    // run() calls this every time, so calling it beforehand is optional. The states are built from
    // the first world given, so a system should keep running in that same world.
    if (initialized_) return;
    if constexpr (!kExclusive) states_.emplace(detail::Param<detail::ParamOf<A>>::init(world)...);
    initialized_ = true;
  }
  bool is_exclusive() const override { return kExclusive; }
  bool run(World& world, const detail::TriggerContext& ctx) override {
    initialize(world);
    // Each run takes its own tick, conditions included, so that changes can be ordered between
    // systems of one schedule.
    meta_.this_run = world.increment_change_tick();
    bool result = true;
    if constexpr (kExclusive) {
      static_assert(sizeof...(A) == 1, "an exclusive system takes World& only");
      if constexpr (std::is_same_v<Ret, bool>)
        result = f_(world);
      else
        f_(world);
    } else {
      result = call(world, ctx, std::index_sequence_for<A...>{});
    }
    // Set only after the call, because the arguments need the previous run's tick to tell what is
    // new. If the function throws, last_run stays as it was.
    meta_.last_run = meta_.this_run;
    return result;
  }
  void apply_deferred(World& world) override {
    if constexpr (!kExclusive) apply_each(world, std::index_sequence_for<A...>{});
  }

 private:
  template <std::size_t... I>
  bool call(World& world, const detail::TriggerContext& ctx, std::index_sequence<I...>) {
    auto& st = *states_;
    // Only a return type of exactly bool counts as a condition. Any other result is dropped, so a
    // function returning int 0 still reports true. The arguments are built in no fixed order, so
    // one get() must not rely on another.
    if constexpr (std::is_same_v<Ret, bool>)
      return f_(detail::Param<detail::ParamOf<A>>::get(std::get<I>(st), world, meta_, ctx)...);
    else {
      f_(detail::Param<detail::ParamOf<A>>::get(std::get<I>(st), world, meta_, ctx)...);
      return true;
    }
  }
  template <std::size_t... I>
  void apply_each(World& world, std::index_sequence<I...>) {
    auto& st = *states_;
    (apply_one<detail::ParamOf<A>>(std::get<I>(st), world), ...);
  }
  template <class P, class S>
  static void apply_one(S& s, World& w) {
    if constexpr (detail::DeferredParam<P>) detail::Param<P>::apply(s, w);
  }

  F f_;
  // Empty until initialize(), since some states, such as a query's, need a world and none is known
  // at construction. An exclusive system leaves it empty.
  std::optional<std::tuple<typename detail::Param<detail::ParamOf<A>>::State...>> states_;
};

// Builds a system from a function pointer, function or lambda; `name` defaults to the function's type.
template <class F>
std::unique_ptr<System> make_system(F&& f, std::string name = {}) {
  using D = std::decay_t<F>;
  using Sig = detail::Signature<std::remove_pointer_t<D>>;
  const auto key = detail::function_key(f);
  // Functions with the same signature have the same type and so the same default name; pass a name
  // to tell them apart in Schedule::order() and in cycle errors.
  if (name.empty()) name = std::string(detail::type_name<D>());
  return std::make_unique<FunctionSystem<D, typename Sig::Ret, typename Sig::Args>>(D(std::forward<F>(f)),
                                                                                    std::move(name), key);
}

}  // namespace ecs

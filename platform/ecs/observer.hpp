#pragma once
// Observers: systems whose first parameter is On<E>, run at once when E is triggered, globally or for
// one target entity. Commands they queue apply right after they return.

#include <memory>
#include <utility>

#include "ecs/schedule.hpp"
#include "ecs/system.hpp"

namespace ecs {

namespace detail {
template <class Args>
struct FirstArg;
template <class A, class... R>
struct FirstArg<std::tuple<A, R...>> {
  using type = std::remove_cvref_t<A>;
};
template <class T>
struct EventOf;
template <class E>
struct EventOf<On<E>> {
  using type = E;
};

template <class F>
ObserverEntry make_observer(F&& fn) {
  std::shared_ptr<System> sys(make_system(std::forward<F>(fn)).release());
  ObserverEntry entry;
  entry.state = sys;
  entry.run = [](void* state, World& w, const void* event, Entity target) {
    auto* s = static_cast<System*>(state);
    s->run(w, TriggerContext{event, target});
    s->apply_deferred(w);
  };
  return entry;
}
template <class F>
using ObservedEvent =
    typename EventOf<typename FirstArg<typename Signature<std::remove_pointer_t<std::decay_t<F>>>::Args>::type>::type;
}  // namespace detail

template <class F>
void World::add_observer(F&& fn) {
  using E = detail::ObservedEvent<F>;
  add_observer_entry(detail::type_key<E>(), Entity{}, detail::make_observer(std::forward<F>(fn)));
}
template <class F>
void World::add_entity_observer(Entity target, F&& fn) {
  using E = detail::ObservedEvent<F>;
  add_observer_entry(detail::type_key<E>(), target, detail::make_observer(std::forward<F>(fn)));
}

template <class F>
EntityCommands& EntityCommands::observe(F&& fn) {
  commands_->queue([e = entity_, f = std::decay_t<F>(std::forward<F>(fn))](World& w) mutable {
    if (w.is_alive(e)) w.add_entity_observer(e, std::move(f));
  });
  return *this;
}

}  // namespace ecs

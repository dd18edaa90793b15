// Visiting a variant with one lambda per alternative.
#pragma once

namespace launcher {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace launcher

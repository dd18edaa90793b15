#pragma once
// A non-owning reference to a callable, for callbacks that are only called while the call that receives
// them runs: it neither copies nor allocates, so the callable must outlive the reference.
#include <type_traits>
#include <utility>

namespace morvellian {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
public:
	template <typename Callable>
	requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> && std::is_invocable_r_v<Result, Callable &, Args...>)
	    FunctionRef(Callable &&callable) // NOLINT(google-explicit-constructor): callables convert implicitly.
	    : object_(const_cast<void *>(static_cast<const void *>(std::addressof(callable))))
	    , call_([](void *object, Args... args) -> Result {
		    return (*static_cast<std::remove_reference_t<Callable> *>(object))(std::forward<Args>(args)...);
	    })
	{
	}

	Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
	void *object_;
	Result (*call_)(void *, Args...);
};

} // namespace morvellian

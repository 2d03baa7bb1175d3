// FunctionRef: a non-owning reference to something callable, so that a loop
// can live in a source file and still call what its caller hands it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quorvale {

template <typename Signature>
class FunctionRef;

/// Refers to a callable without owning or copying it: the callable must
/// outlive every call, which holds for one passed straight to a function.
/// A call costs one indirect call; what the callable raises goes through.
template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
           std::is_invocable_r_v<Result, Callable&, Args...>) FunctionRef(Callable&& callable)
  noexcept  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(
              std::forward<Args>(args)...);
        }) {}

  /// Calls the callable referred to.
  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

}  // namespace quorvale

// SPDX-License-Identifier: MIT
// FunctionRef: a non-owning reference to something callable, so that a loop
// can live in a source file and still call what its caller hands it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quorvale {

template <typename Signature>
class FunctionRef;

namespace detail {
// What a FunctionRef `Ref` of Result(Args...) may refer to: anything that can
// be called so, except another Ref, which is copied instead.
template <typename Callable, typename Ref, typename Result, typename... Args>
concept ReferableCallable = !std::is_same_v<std::remove_cvref_t<Callable>, Ref> &&
                            std::is_invocable_r_v<Result, Callable&, Args...>;
}  // namespace detail

/// Refers to a callable without owning or copying it: the callable must
/// outlive every call, which holds for one passed straight to a function.
/// A call costs one indirect call; what the callable raises goes through.
template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  /// Refers to `callable`, which a call passes the arguments to.
  template <detail::ReferableCallable<FunctionRef, Result, Args...> Callable>
  FunctionRef(Callable&& callable) noexcept
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Args... args) -> Result {
          auto& target = *static_cast<std::remove_reference_t<Callable>*>(object);
          // A void reference may still refer to a callable that returns something.
          if constexpr (std::is_void_v<Result>) {
            target(std::forward<Args>(args)...);
          } else {
            return target(std::forward<Args>(args)...);
          }
        }) {}

  /// Calls the callable referred to.
  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

}  // namespace quorvale

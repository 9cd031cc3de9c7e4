// Callback<R(Args...)>: a non-owning function pointer plus context, the cheap
// form used for hooks on hot paths (the processor's contention and bus hooks).
// Test with operator bool, call with operator(). Bind a member function with
//   auto cb = Callback<u64(u16, u64)>::Member<&Machine::memDelay>(&machine);
// or a captureless lambda / free function with FromFn. The object bound must
// outlive every call through the callback.
#pragma once

#include <utility>

namespace tarvo {

template <class Sig>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  using Fn = R (*)(void*, Args...);

  constexpr Callback() = default;
  constexpr Callback(Fn fn, void* ctx) : fn_(fn), ctx_(ctx) {}

  template <auto Method, class T>
  static Callback Member(T* obj) {
    return Callback([](void* c, Args... a) -> R { return (static_cast<T*>(c)->*Method)(std::forward<Args>(a)...); },
                    obj);
  }

  // A callable object that lives at least as long as the callback.
  template <class F>
  static Callback Of(F* f) {
    return Callback([](void* c, Args... a) -> R { return (*static_cast<F*>(c))(std::forward<Args>(a)...); }, f);
  }

  explicit constexpr operator bool() const { return fn_ != nullptr; }
  R operator()(Args... a) const { return fn_(ctx_, std::forward<Args>(a)...); }

 private:
  Fn fn_ = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace tarvo

// kz::rpc::AnswerFunction<void(Args...)>: the function object an inbound call's answers go through
// (its reply and reject functions). It holds either a plain function pointer, as the host's answer
// functions always are, or any other callable in a std::function on the heap, in two words: every
// inbound call makes, moves and drops two of these, and a std::function around a plain pointer
// costs four words to move and a call into its manager for each copy and destruction.
//
// Threads: as a std::function; calling it is const and may happen on any thread.
#ifndef SRC_NATIVE_RPC_ANSWER_FUNCTION_H_
#define SRC_NATIVE_RPC_ANSWER_FUNCTION_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kz::rpc {

template <typename Signature>
class AnswerFunction;

template <typename... Args>
class AnswerFunction<void(Args...)> {
 public:
  using Plain = void (*)(Args...);

  AnswerFunction() = default;
  AnswerFunction(std::nullptr_t) {}               // NOLINT: converts, as std::function does
  AnswerFunction(Plain plain) : plain_(plain) {}  // NOLINT
  // Any other callable (a lambda with captures, a std::function); one that converts to a plain
  // function pointer is kept as that, an empty std::function as no function.
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, AnswerFunction> &&
                                        !std::is_convertible_v<F, Plain> &&
                                        std::is_invocable_r_v<void, F&, Args...>>>
  AnswerFunction(F&& callable)  // NOLINT
      : general_(std::make_unique<General>(std::forward<F>(callable))) {
    if (!*general_) general_.reset();
  }

  AnswerFunction(const AnswerFunction& other)
      : plain_(other.plain_),
        general_(other.general_ ? std::make_unique<General>(*other.general_) : nullptr) {}
  AnswerFunction& operator=(const AnswerFunction& other) {
    if (this != &other) *this = AnswerFunction(other);
    return *this;
  }
  // The moved-from function is empty.
  AnswerFunction(AnswerFunction&& other) noexcept
      : plain_(std::exchange(other.plain_, nullptr)), general_(std::move(other.general_)) {}
  AnswerFunction& operator=(AnswerFunction&& other) noexcept {
    plain_ = std::exchange(other.plain_, nullptr);
    general_ = std::move(other.general_);
    return *this;
  }

  void operator()(Args... args) const {
    if (plain_ != nullptr) {
      plain_(args...);
      return;
    }
    (*general_)(args...);
  }

  explicit operator bool() const { return plain_ != nullptr || general_ != nullptr; }

 private:
  using General = std::function<void(Args...)>;

  Plain plain_ = nullptr;
  // Set only when `plain_` is not; never an empty std::function.
  std::unique_ptr<General> general_;
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_ANSWER_FUNCTION_H_

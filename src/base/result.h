// Errors are values: every fallible function returns std::expected<T, Error>.
// VR_TRY propagates an error to the caller; the error converts implicitly when the
// caller's error type wraps the callee's (GitError into OpsError, and so on).
#pragma once

#include <expected>
#include <stdexcept>
#include <utility>

namespace vantorel {

// A broken invariant of the program itself (never bad input). Thrown only through
// VR_ASSERT; the Python boundary turns it into the module's panic exception.
class InvariantFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void fail_invariant(const char* condition, const char* file, int line);

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& result) {
  return std::move(*result);
}
template <class E>
void take_value(std::expected<void, E>&&) {}
}  // namespace detail

}  // namespace vantorel

// Evaluates an expression of type std::expected<T, E>: on error returns it from the
// enclosing function, otherwise yields the value (by value).
#define VR_TRY(...)                                                  \
  ({                                                                 \
    auto vr_try_result_ = (__VA_ARGS__);                             \
    if (!vr_try_result_.has_value()) [[unlikely]]                    \
      return ::std::unexpected(::std::move(vr_try_result_).error()); \
    ::vantorel::detail::take_value(::std::move(vr_try_result_));     \
  })

#define VR_ASSERT(condition)                                      \
  do {                                                            \
    if (!(condition)) [[unlikely]]                                \
      ::vantorel::fail_invariant(#condition, __FILE__, __LINE__); \
  } while (0)

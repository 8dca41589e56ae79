#pragma once

#include <tl/expected.hpp>

namespace vellumax {

class AppError;

/// What every fallible command body returns: its value, or the one error type of all commands.
template <class T> using Result = tl::expected<T, AppError>;

/// Shorthand for returning a failure from a function that returns `Result<T>`.
inline auto fail(AppError error) -> tl::unexpected<AppError>;

} // namespace vellumax

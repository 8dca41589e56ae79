#pragma once

#include <functional>

namespace vellumax::shell {

/// Runs `task` on the main loop, after every task posted before it. Safe from any thread; tasks
/// posted after the loop has ended never run.
void post_to_main_loop(std::function<void()> task);

} // namespace vellumax::shell

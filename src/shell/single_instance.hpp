#pragma once

// One instance per session: a unique application on the session bus under the application's
// identifier. A later launch asks the running instance to bring its window to the front and ends.

namespace vellumax::shell {

/// Claims the application's name on the session bus. Returns true when another instance holds it
/// already: that instance has been asked to present its window, and this process should end with
/// exit code 0. Returns false for the first instance (which from then on presents its window on
/// each later launch) and whenever no session bus is there; then instances run side by side, each
/// with drafts of its own.
[[nodiscard]] bool hand_over_to_running_instance();

} // namespace vellumax::shell

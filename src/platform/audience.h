#pragma once

namespace kelvane {

// Who reads the companion's sentences: the window's user is told which button to choose, the terminal's
// which kelvane-cli command to run.
enum class Audience { window, terminal };

} // namespace kelvane

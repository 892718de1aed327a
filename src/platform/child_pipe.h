#pragma once

namespace kelvane {

// Opens a pipe for a child's output into `ends` (read end, write end), both closed on exec; where the
// platform allows, with a larger buffer, so that a fast writer gets further ahead between our reads.
// false with errno set when it cannot be opened.
//
// Where the platform cannot create a pipe closed on exec in one call, the caller holds the spawn lock:
// no child of ours may be spawned between the pipe's creation and its flags.
bool openChildOutputPipe(int ends[2]);

} // namespace kelvane

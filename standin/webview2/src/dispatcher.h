// Completions reach the host from its thread's message queue, as the real
// runtime's do: a task is posted to a hidden window of the calling thread and
// runs when the thread dispatches that message, never inside the call that
// posted it. A delayed task waits for a timer of that window instead, so the
// thread goes on dispatching meanwhile.
#pragma once

#include <functional>

namespace korvex::webview2_standin {

void post_task(std::function<void()> task, unsigned delay_ms = 0);

}  // namespace korvex::webview2_standin

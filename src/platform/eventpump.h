#pragma once

namespace platform {

// Hands control to the event loop once: sleeps until at least one event is
// pending, then handles every pending event to its end before returning.
// Costs no CPU while nothing happens.
void WaitForEvents();

} // namespace platform

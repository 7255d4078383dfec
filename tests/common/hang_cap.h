// hang_cap.h: how long a test waits for an event before it calls the wait a hang.
#pragma once

// A wait ends at the event it waits for; this cap is reached only by a hang. It is minutes,
// not seconds, because a sanitized fit on a loaded two-core machine can take tens of seconds
// and a test must not fail for the machine's speed. A program's whole limit (CTest) is
// longer, so a hang still ends as this wait's failure, with its message.
constexpr double kHangSeconds = 600;

// Waits that run on the clock: on a loaded machine each look takes longer,
// but a wait still gives up after the same time, never after a number of
// looks.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Looks (done) every poll_ms until done says yes or ms have passed; the last
// look comes after the time is up. Returns done's last answer.
inline bool poll_until(int ms, const std::function<bool()> &done, int poll_ms = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (done())
            return true;
        if (late)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

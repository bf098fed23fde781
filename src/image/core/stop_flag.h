#pragma once
// The stop flag that long picture work is handed: whoever started the work may set it from any
// thread, and the work, looking at it between steps, ends early. A null flag never stops. The
// flag only asks; it hands nothing over between threads, so a relaxed load is enough.

#include <atomic>

inline bool stop_requested(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

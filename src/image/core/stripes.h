#pragma once
// How an encoding runs its stripes (bands of MCU rows, or any independent pieces): a RunStripes
// calls task(0) .. task(count - 1), on as many threads as it has, and returns when every call has
// returned. The tasks write only their own stripe's results, so what they make never depends on
// the runner. in_sequence runs them one after another on the caller's thread.

#include <functional>

using StripeTask = std::function<void(int stripe)>;
using RunStripes = std::function<void(int count, const StripeTask& task)>;

inline void in_sequence(int count, const StripeTask& task)
{
    for (int i = 0; i < count; ++i)
        task(i);
}

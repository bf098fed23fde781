/*
 * Backs QueueClock with Qt: now turns elapsed nanoseconds into fractional ms, and alarm_in rounds
 * up to whole ms, never under 1.
 */
#include "workflow/queue_clock.h"

#include <algorithm>
#include <cmath>

WallClock::WallClock()
{
    clock_.start();
    alarm_.setSingleShot(true);
    QObject::connect(&alarm_, &QTimer::timeout, [this] { ring(); });
}

double WallClock::now() const
{
    return double(clock_.nsecsElapsed()) / 1e6;
}

void WallClock::alarm_in(double ms)
{
    alarm_.start(std::max(1, int(std::ceil(ms))));
}

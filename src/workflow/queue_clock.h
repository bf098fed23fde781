#pragma once
// The queue's time: ms since it started, and one alarm that calls back on the GUI thread once the
// time given has passed. WallClock is the program's (QElapsedTimer and a QTimer); the tests move a
// clock of their own by hand.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class QueueClock {
public:
    virtual ~QueueClock() = default;
    virtual double now() const = 0;
    // Rings once, `ms` from now, in place of a ring set before and not yet rung.
    virtual void alarm_in(double ms) = 0;
    void on_alarm(std::function<void()> ring) { ring_ = std::move(ring); }

protected:
    void ring() const
    {
        if (ring_)
            ring_();
    }

private:
    std::function<void()> ring_;
};

class WallClock final : public QueueClock {
public:
    WallClock();
    double now() const override;
    void alarm_in(double ms) override;

private:
    QElapsedTimer clock_;
    QTimer alarm_;
};

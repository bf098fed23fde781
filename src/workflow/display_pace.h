#pragma once
// The timing rules that keep the display moving while input goes on, apart from the queue that
// applies them: how long one encoding takes (learnt from those made), when a replaced refresh's
// encoding is far enough along to be finished and shown, and how long a newer input waits for the
// hand to rest while such an encoding is finished; and how long the display has waited for a new
// picture. Times are in ms on the queue's clock, passed in; nothing here reads a clock.

#include <algorithm>
#include <array>
#include <cstddef>

class DisplayPace {
public:
    // An encoding of `megapixels` finished in `ms`.
    void encoded(double megapixels, double ms)
    {
        if (megapixels > 0 && ms >= 1)
            recent_[count_++ % recent_.size()] = ms / megapixels;
    }

    // What one encoding of `megapixels` takes: at the rate of the quickest of the last four, since
    // one that made the encoder's planes first, or shared the cores, says less about the next.
    double encoding_ms(double megapixels) const
    {
        const std::size_t known = std::min(count_, recent_.size());
        const double rate = known == 0 ? first_guess_ms_per_megapixel
                                       : *std::min_element(recent_.begin(), recent_.begin() + known);
        return rate * megapixels;
    }

    // The display falls behind when a refresh is asked for while none was waiting; it is caught up
    // when the last refresh waiting is shown, or what was to be shown is dropped.
    void refresh_asked(double now)
    {
        if (behind_since_ < 0)
            behind_since_ = now;
    }
    void refresh_shown(double now, bool more_waiting)
    {
        last_picture_at_ = now;
        if (!more_waiting)
            behind_since_ = -1;
    }
    void caught_up() { behind_since_ = -1; }
    // While behind: how long the display has gone without a new picture, since it fell behind or
    // since the last picture, whichever came later.
    double waited(double now) const { return now - std::max(behind_since_, last_picture_at_); }

    // Whether a replaced refresh's encoding that has run `ran` is finished and shown, the display
    // having waited `waited` for a new picture: once it has done a tenth of its work (or run 20 ms,
    // more than two inputs of one gesture lie apart), or the display has waited a quarter of an
    // encoding, while the newest refresh gets a worker of its own; when it does not (the encoder
    // memory lets one encoding run at a time), once the display has waited half an encoding. A
    // burst of inputs in one turn of the event loop keeps nothing.
    static bool keeps(double ran, double waited, double one, bool worker_left)
    {
        if (!worker_left)
            return waited >= 0.5 * one;
        return ran >= std::min(0.1 * one, 20.0) || waited >= 0.25 * one;
    }

    // Whether an encoding kept for progress that has run `ran` is still finished when the hand
    // lets go of the slider: only when it is nearly done, since the newest, which the window
    // settles on, shares the cores with it or waits for it.
    static bool finished_at_release(double ran, double one) { return ran >= 0.9 * one; }

    // How long a newer input rests before it is encoded beside one kept for progress: a tenth of
    // an encoding, at most 30 ms. Encodings started and stopped at every move of a drag would halve
    // the speed of the one the display waits for (each start and stop makes and drops buffers of
    // the picture's size); once the hand has stopped, the newest starts this much later.
    static double rest(double one) { return std::min(0.1 * one, 30.0); }
    // How much longer an input asked for at `asked` rests at `now`; none left at 0 or less.
    static double rest_left(double asked, double now, double one) { return asked + rest(one) - now; }

private:
    static constexpr double first_guess_ms_per_megapixel = 40;
    std::array<double, 4> recent_{};
    std::size_t count_{0};
    double behind_since_{-1};     // -1 while the display is not behind the inputs
    double last_picture_at_{-1};  // when a refresh was last shown
};

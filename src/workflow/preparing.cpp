/*
 * Keeps the short list of what idle workers make ahead of need: encodings of held settings, plus
 * one snapshot whose file is made for its size. after_refresh and after_settings replace the list
 * and clear empties it. wants tells whether a job makes something on it. start submits what is
 * neither under way nor kept.
 */
#include "workflow/preparing.h"

#include <algorithm>

void Preparing::after_refresh(const PictureSnapshot& shown, const PictureSnapshot& held)
{
    // An unchanged quality keeps the last direction; shown 80 and held 75 set -1, so 74 comes
    // next.
    if (held.quality != shown.quality)
        quality_direction_ = held.quality < shown.quality ? -1 : 1;
    encodings_ = {held};
    // At held 100 moving up the clamp gives 100 again, so no neighbour is added.
    const int neighbour = std::clamp(held.quality + quality_direction_, 1, 100);
    if (neighbour != held.quality)
        encodings_.push_back({held.picture, held.ratio, neighbour});
    sized_ = held;
}

void Preparing::after_settings(const PictureSnapshot& held)
{
    encodings_ = {held};
    sized_ = held;
}

void Preparing::clear()
{
    encodings_.clear();
    sized_.reset();
}

bool Preparing::wants(const JobBoard::Job& job) const
{
    return std::any_of(encodings_.begin(), encodings_.end(),
                       [&](const PictureSnapshot& next) { return job.encodes(next, false); }) ||
           (sized_ && job.sizes(*sized_, sized_format_));
}

void Preparing::start(JobBoard& jobs, const Workers& workers) const
{
    for (const PictureSnapshot& snapshot : encodings_) {
        if (snapshot.picture && !jobs.encoding_of(snapshot) && !workers.kept_encoding(snapshot) &&
            jobs.can_start(snapshot))
            jobs.submit({JobOrder::What::Encode, snapshot});
    }
    if (!sized_ || !sized_->picture || sized_format_ == ImageFormat::Unknown || sized_format_ == ImageFormat::Jpeg ||
        workers.has_file_size(*sized_, sized_format_) || !jobs.can_start(std::nullopt, true))
        return;
    jobs.submit({JobOrder::What::SizeFile, *sized_, {}, sized_format_});
}

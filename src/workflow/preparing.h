#pragma once
// Preparing ahead: what the idle workers make while no step is pending, so that the next steps
// find it kept by the picture. After a refresh, the encoding at the settings held and the next
// quality the way the last move went; after a new ratio, the encoding at it (its reduction made
// first); then the file "保存" would write in the file's own format, for its size. What is on the
// list is never stopped as unneeded; the list stays until the next refresh or settings replace it.

#include "workflow/job_board.h"

#include <optional>
#include <vector>

class Preparing {
public:
    // After a refresh that encodes `shown` and leaves the library holding `held`.
    void after_refresh(const PictureSnapshot& shown, const PictureSnapshot& held);
    // After a change of the settings held without a refresh (a new ratio).
    void after_settings(const PictureSnapshot& held);
    // The format whose file is made for its size; a JPEG's is the encoding itself, and Unknown
    // asks for nothing.
    void size_files_as(ImageFormat format) { sized_format_ = format; }
    void clear();

    // Whether the job makes something on the list.
    bool wants(const JobBoard::Job& job) const;
    // Hands the workers what is on the list and neither kept nor under way, as far as they are free:
    // the encodings first, then the sized file.
    void start(JobBoard& jobs, const Workers& workers) const;

private:
    std::vector<PictureSnapshot> encodings_;
    std::optional<PictureSnapshot> sized_;  // the settings whose file is made for its size
    ImageFormat sized_format_{ImageFormat::Unknown};
    int quality_direction_{-1};
};

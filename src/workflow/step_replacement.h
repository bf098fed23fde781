#pragma once
// Which of the queue's steps a newer one replaces: what each step still waiting for its turn
// becomes when a step of some kind comes after it, or a new picture is loaded. One literal table;
// the queue applies it and nothing else decides it.

#include <array>
#include <cstddef>

// What a step writes at its turn. A save writes its file, then its status line; a quiet save
// ("另存为") writes no status line.
enum class StepKind { Refresh, Background, StatusLine, Save, QuietSave };
// What comes after the waiting steps: a step of one of those kinds, or a new picture.
enum class Newer { Refresh, Background, StatusLine, Save, QuietSave, NewPicture };

enum class Fate {
    Stays,              // written at its turn as asked
    Dropped,            // never written; its encoding is stopped unless something else needs it
    DroppedUnlessKept,  // dropped, unless its encoding is kept for progress (DisplayPace::keeps)
    FileOnly,           // the file is written and what runs after it too, but not its status line
};

constexpr bool is_save(StepKind kind)
{
    return kind == StepKind::Save || kind == StepKind::QuietSave;
}

// A step that comes is a newer one of its kind: the two lists start alike.
constexpr Newer as_newer(StepKind kind)
{
    return static_cast<Newer>(kind);
}
static_assert(as_newer(StepKind::QuietSave) == Newer::QuietSave);

// What a waiting step becomes when a newer one comes. A refresh rewrites the drawing, the size
// label and the status line; a status line of its own (a zoom's, or a save's) rewrites the status
// line; a background the one before it. What a later step rewrites before anything reads it need
// not be made; but a refresh's size label is read by the status lines after it, so a status line
// never replaces a refresh. A file asked for is always written. A new picture drops all that was
// to be shown of the old one.
namespace step_table {
using enum Fate;
inline constexpr std::array<std::array<Fate, 6>, 5> fates{{
    //          newer:  Refresh            Background  StatusLine  Save      QuietSave  NewPicture
    /* Refresh    */   {DroppedUnlessKept, Stays,      Stays,      Stays,    Stays,     Dropped},
    /* Background */   {Stays,             Dropped,    Stays,      Stays,    Stays,     Dropped},
    /* StatusLine */   {Dropped,           Stays,      Dropped,    Dropped,  Stays,     Dropped},
    /* Save       */   {FileOnly,          Stays,      FileOnly,   FileOnly, Stays,     Stays},
    /* QuietSave  */   {Stays,             Stays,      Stays,      Stays,    Stays,     Stays},
}};
}  // namespace step_table

constexpr Fate fate(StepKind earlier, Newer newer)
{
    return step_table::fates[static_cast<std::size_t>(earlier)][static_cast<std::size_t>(newer)];
}

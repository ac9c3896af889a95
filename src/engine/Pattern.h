#pragma once

#include "BuiltEvents.h"
#include "PatternNote.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The piano-roll pattern: notes on rows that index the held input notes, the loop, and the rows
// that loop on their own. loopStart, loopEnd and notes are edited in place by callers that hold
// getMutex().
class Pattern
{
public:
    static inline const juce::Identifier treeType { "pattern" };
    static inline const juce::Identifier notesType { "notes" };
    static inline const juce::Identifier timebaseId { "timebase" };
    static inline const juce::Identifier loopStartId { "loopStart" };
    static inline const juce::Identifier loopEndId { "loopEnd" };
    static inline const juce::Identifier loopLengthId { "loopLength" };
    static inline const juce::Identifier seedId { "seed" };
    // <rows><row number="2" loopLength="72"/></rows>: the row's own loop, in ticks. The attribute
    // shares its name with the loop length that old files give the pattern.
    static inline const juce::Identifier rowsType { "rows" };
    static inline const juce::Identifier rowType { "row" };
    static inline const juce::Identifier rowNumberId { "number" };

    static constexpr int defaultTimebase = 96;

    explicit Pattern (int timebase);

    // The copy gets a fresh mutex; the source is locked while it is read.
    Pattern (const Pattern& other);

    // Locks this pattern (not the source) while the fields are replaced.
    Pattern& operator= (const Pattern& other);

    int getTimebase() const;
    // 0 for a loop wider than the tick range (only a hostile file makes one): it plays nothing.
    juce::int64 getLoopLength() const noexcept
    {
        juce::int64 length = 0;
        return __builtin_sub_overflow (loopEnd, loopStart, &length) ? 0 : length;
    }

    // The caller holds getMutex() for as long as it uses the reference.
    std::vector<PatternNote>& getNotes() noexcept { return notes; }
    const std::vector<PatternNote>& getNotes() const noexcept { return notes; }

    std::recursive_mutex& getMutex() const noexcept { return mutex; }

    // A row with a loop of its own plays, in every pass of that many ticks counted from the
    // loop start, its notes that start within the first loopLength ticks of the loop; any other
    // row loops with the pattern. Row loops are kept by row, whether or not the row has notes.
    const std::map<int, juce::int64>& getRowLoops() const noexcept { return rowLoops; }
    // 0 for a row that loops with the pattern.
    juce::int64 getRowLoop (int row) const;
    // A length below 1 lets the row loop with the pattern again.
    void setRowLoop (int row, juce::int64 loopLength);
    void clearRowLoop (int row) { setRowLoop (row, 0); }

    // Whether the note plays in the loop: one that loops with the pattern lies wholly inside the
    // loop; one of a row with a loop of its own starts inside that, and sounds at most up to its end.
    bool takesPart (const PatternNote& note) const;

    BuiltEvents buildEvents() const;

    juce::ValueTree toValueTree() const;

    // A tree that is invalid or not a "pattern" gives the default pattern; a child of "notes"
    // that is not a note tree, or of "rows" that is not a row, throws std::invalid_argument. A row
    // whose number is not a whole number in the int range, or whose loop length is not one of at
    // least 1 tick, is left out; of a row named twice the first entry counts.
    static Pattern fromValueTree (const juce::ValueTree& tree);

    // Writes the preset file whole (through a temporary file); returns whether it was written.
    bool saveToFile (const juce::File& file) const;

    // Empty when the file is missing, unreadable, not complete well-formed XML, or holds a
    // pattern that cannot be read.
    static std::optional<Pattern> loadFromFile (const juce::File& file);

    juce::int64 loopStart = 0;
    juce::int64 loopEnd = 0;
    std::vector<PatternNote> notes;

    // Which notes of a chance below 1 play in which pass; written only when some note has one.
    juce::uint32 seed = 0;

private:
    std::map<int, juce::int64> rowLoops;
    int timebase;
    mutable std::recursive_mutex mutex;
};

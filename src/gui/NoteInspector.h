#pragma once

#include "engine/NoteData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

// The pattern toolbar's view of the notes the grid inspects (the selection, or the note last
// hovered): their velocity, chance and ratchet, each editable for all of them at once. A value
// that differs between the notes shows as "mixed"; with no note the controls are empty and off.
class NoteInspector : public juce::Component
{
public:
    // How the inspector reaches the notes: their playing values, and an edit of every one of them
    // as one step of the history.
    using ReadNotes = std::function<std::vector<NoteData>()>;
    using EditNotes = std::function<void (const std::function<void (NoteData&)>& edit)>;

    NoteInspector (ReadNotes readNotes, EditNotes editNotes);

    // Reads the inspected notes again; the grid calls it after each of its events.
    void refresh();

    // A bar's drag starts and ends: its edits make one step of the history.
    std::function<void()> onDragStarted;
    std::function<void()> onDragEnded;

    void resized() override;
    void paint (juce::Graphics& g) override;

    // It floats over the grid on a panel of its own, its controls this far inside its edge.
    static constexpr int padding = 4;

    // The width the panel takes with every label's text in full, its controls over so many rows.
    // A panel narrower than one row's width lays them out over two.
    int getIdealWidth (int rows = 1) const;

    static inline const juce::String mixedText { "mixed" };

    enum Field
    {
        velocity,
        chance,
        ratchet,
        numFields
    };

    juce::Slider& getSlider (Field field) noexcept { return controls[static_cast<size_t> (field)].slider; }
    juce::Label& getLabel (Field field) noexcept { return controls[static_cast<size_t> (field)].label; }
    bool isMixed (Field field) const noexcept { return controls[static_cast<size_t> (field)].mixed; }

private:
    struct Control
    {
        juce::Label label;
        juce::Slider slider;
        bool mixed = false;
    };

    void apply (Field field);
    static double valueOf (Field field, const NoteData& data);

    ReadNotes readNotes;
    EditNotes editNotes;
    std::array<Control, numFields> controls;
    bool hasNotes = false;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteInspector)
};

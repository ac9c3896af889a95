/*
 * Shows three playing values of a set of notes in bars and writes a changed bar back to all of
 * them. Values come in through readNotes, where refresh compares them and marks a field as mixed
 * if they differ; they go out through apply, which hands editNotes a function to run on the notes.
 * The applying flag links the two paths: while an edit is under way, refresh does nothing.
 */
#include "NoteInspector.h"

#include "NoteEdits.h"
#include "Palette.h"

#include <cmath>

namespace
{
constexpr int barWidth = 64;
constexpr int gapBetweenPairs = 12;
constexpr int rowHeight = 24;
constexpr int rowGap = 4;

struct FieldText
{
    const char* name;
    const char* tooltip;
};

// In the order of the Field enum, as the constructor looks entries up by field number.
const FieldText fieldTexts[] = {
    { "Velocity", "How hard the notes play." },
    { "Chance", "How likely the notes are to play in each pass of the loop; which passes play follows the pattern's variation." },
    { "Ratchet", "Into how many equal, quicker notes each note is split." },
};

// Rounded up, with the label's border and 2 spare pixels added, so that the text is not cut short.
int textWidth (const juce::Label& label)
{
    return static_cast<int> (std::ceil (label.getFont().getStringWidthFloat (label.getText()))) + label.getBorderSize().getLeftAndRight() + 2;
}
} // namespace

NoteInspector::NoteInspector (ReadNotes read, EditNotes edit)
    : readNotes (std::move (read))
    , editNotes (std::move (edit))
{
    for (int i = 0; i < numFields; ++i)
    {
        const auto field = static_cast<Field> (i);
        auto& control = controls[static_cast<size_t> (i)];
        const auto& texts = fieldTexts[i];

        control.label.setText (juce::String (texts.name) + ":", juce::dontSendNotification);
        control.label.setJustificationType (juce::Justification::centredLeft);
        control.label.setTooltip (texts.tooltip);

        auto& slider = control.slider;
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setSliderSnapsToMousePosition (false);
        // As the bar does not snap to the mouse, a drag counts from the current value: 200 pixels
        // cover the full range, so a percentage moves by 1 every 2 pixels.
        slider.setMouseDragSensitivity (200);
        slider.setTitle (texts.name);
        slider.setTooltip (texts.tooltip);

        if (field == ratchet)
            slider.setRange (1.0, NoteData::maxRatchet, 1.0);
        else
            slider.setRange (0.0, 100.0, 1.0);

        // The text depends on hasNotes and mixed as well as on the value, so whoever changes
        // either must call updateText afterwards.
        slider.textFromValueFunction = [this, field] (double value)
        {
            if (!hasNotes)
                return juce::String();
            if (isMixed (field))
                return mixedText;
            return field == ratchet ? juce::String (juce::roundToInt (value))
                                    : juce::String (juce::roundToInt (value)) + " %";
        };
        // Reads the leading number and ignores what follows, so "85 %" gives 85.
        slider.valueFromTextFunction = [] (const juce::String& text)
        { return text.getDoubleValue(); };
        slider.onValueChange = [this, field]
        { apply (field); };
        slider.onDragStart = [this]
        {
            if (onDragStarted != nullptr)
                onDragStarted();
        };
        slider.onDragEnd = [this]
        {
            if (onDragEnded != nullptr)
                onDragEnded();
        };

        addAndMakeVisible (control.label);
        addAndMakeVisible (slider);
    }

    // Calls readNotes at once, so that function must already work while the inspector is being
    // built.
    refresh();
}

// Gives the value in the bar's own units, rounded to whole numbers, so that refresh can compare
// exactly: chances of 0.849 and 0.851 both become 85 and do not count as mixed.
double NoteInspector::valueOf (Field field, const NoteData& data)
{
    switch (field)
    {
    case velocity:
        return std::round (NoteEdits::shownVelocity (data.velocity) * 100.0);
    case chance:
        return std::round (NoteEdits::shownChance (data.chance) * 100.0);
    case ratchet:
        return NoteEdits::shownRatchet (data.ratchet);
    case numFields:
        break;
    }

    return 0.0;
}

void NoteInspector::refresh()
{
    // The notes follow the control being dragged; reading them back meanwhile would fight it.
    if (applying)
        return;

    const auto notes = readNotes();
    hasNotes = !notes.empty();

    std::array<double, numFields> first {};
    for (int i = 0; i < numFields; ++i)
    {
        const auto field = static_cast<Field> (i);
        auto& control = controls[static_cast<size_t> (i)];
        control.mixed = false;

        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto value = valueOf (field, notes[k]);
            // The first note sets the bar's position even when others differ: velocities 0.5 and
            // 0.8 leave the bar at 50 with the text "mixed".
            if (k == 0)
                first[static_cast<size_t> (i)] = value;
            else if (value != first[static_cast<size_t> (i)])
                control.mixed = true;
        }
    }

    for (int i = 0; i < numFields; ++i)
    {
        auto& slider = controls[static_cast<size_t> (i)].slider;
        // Without dontSendNotification this would reach apply, and merely showing mixed notes
        // would set them all to the first one's value.
        slider.setValue (hasNotes ? first[static_cast<size_t> (i)] : slider.getMinimum(), juce::dontSendNotification);
        // setValue leaves the text alone when the value is unchanged, yet the notes may have
        // become mixed, or gone.
        slider.updateText();
    }

    setEnabled (hasNotes);
}

void NoteInspector::apply (Field field)
{
    if (readNotes().empty())
        return;

    auto& control = controls[static_cast<size_t> (field)];
    const auto value = control.slider.getValue();
    control.mixed = false;

    const auto edit = [field, value] (NoteData& data)
    {
        switch (field)
        {
        case velocity:
            data.velocity = value / 100.0;
            break;
        case chance:
            data.chance = value / 100.0;
            break;
        case ratchet:
            data.ratchet = NoteEdits::shownRatchet (juce::roundToInt (value));
            break;
        case numFields:
            break;
        }
    };

    // Set before editNotes, so that a refresh it triggers returns early; the former value comes
    // back when apply returns.
    const juce::ScopedValueSetter<bool> guard (applying, true);
    editNotes (edit);
    // The slider may have made its text while the field was still marked as mixed.
    control.slider.updateText();
}

int NoteInspector::getIdealWidth (int rows) const
{
    // Two rows: velocity and chance above, ratchet below.
    const auto pairWidth = [this] (size_t i)
    { return textWidth (controls[i].label) + barWidth; };

    // If the pairs measure 130, 120 and 125, one row takes 399 and two rows take 262, the wider of
    // 262 and 125; the padding adds 8 to either.
    const auto oneRow = pairWidth (0) + gapBetweenPairs + pairWidth (1) + gapBetweenPairs + pairWidth (2);
    const auto twoRows = juce::jmax (pairWidth (0) + gapBetweenPairs + pairWidth (1), pairWidth (2));
    return (rows <= 1 ? oneRow : twoRows) + 2 * padding;
}

void NoteInspector::paint (juce::Graphics& g)
{
    g.setColour (BACKGROUND_COLOUR.withAlpha (0.92f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (TEXT_COLOUR.withAlpha (0.5f));
    // Half a pixel inward keeps the whole one-pixel line inside the panel.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}

void NoteInspector::resized()
{
    auto area = getLocalBounds().reduced (padding);
    // Both widths include the padding, so the full width is compared, not the reduced area's.
    const auto oneRow = getWidth() >= getIdealWidth (1);
    auto row = area.removeFromTop (rowHeight);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto& control = controls[i];
        if (!oneRow && i == 2)
        {
            area.removeFromTop (rowGap);
            row = area.removeFromTop (rowHeight);
        }

        control.label.setBounds (row.removeFromLeft (textWidth (control.label)));
        control.slider.setBounds (row.removeFromLeft (barWidth));
        row.removeFromLeft (gapBetweenPairs);
    }
}

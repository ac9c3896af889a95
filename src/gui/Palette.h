#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours. Several names share a value; each keeps its own name for its role.

// General colours.
inline const juce::Colour BACKGROUND_COLOUR { 0xff2a2822 };
inline const juce::Colour BACKGROUND_LIGHT_COLOUR { 0xff3b3830 };
inline const juce::Colour TEXT_COLOUR { 0xffa6a49b };
inline const juce::Colour ACCENT_COLOUR { 0xffabcc29 };
inline const juce::Colour ACCENT_LIGHT_COLOUR { 0xffe4ff7a };
inline const juce::Colour HIGHLIGHT_COLOUR { 0xffffffff };

// Note grid and beat bar, opaque.
inline const juce::Colour GRID_BACKGROUND_COLOUR { 0xff524e43 };
inline const juce::Colour GRID_LINE_COLOUR { 0xff2a2822 };
inline const juce::Colour OCTAVE_LINE_COLOUR { 0xff000000 };
inline const juce::Colour BEAT_BAR_BACKGROUND_COLOUR { 0xff2a2822 };
inline const juce::Colour BEAT_BAR_BORDER_COLOUR { 0xff000000 };
inline const juce::Colour BEAT_LINE_COLOUR { 0xff6b685e };
inline const juce::Colour BEAT_NUMBER_COLOUR { BEAT_LINE_COLOUR };
inline const juce::Colour LOOP_MARKER_COLOUR { 0xff9b2424 };
inline const juce::Colour NOTE_COLOUR { 0xffabcc29 };
inline const juce::Colour NOTE_SELECTED_COLOUR { 0xfff5ffd1 };
inline const juce::Colour NOTE_OUTSIDE_LOOP_COLOUR { 0xffa0a0a0 };
inline const juce::Colour NOTE_OUTSIDE_LOOP_SELECTED_COLOUR { 0xffdcdcdc };
inline const juce::Colour PLAYBACK_LINE_COLOUR { 0xffffffff };

// Note grid and beat bar, translucent: a base colour with its alpha set the JUCE way.
inline const juce::Colour LOOP_SHADE_COLOUR { juce::Colours::black.withAlpha (0.3f) };
inline const juce::Colour BAR_STRIPE_COLOUR { juce::Colours::black.withAlpha (0.1f) };
inline const juce::Colour INPUT_ROW_COLOUR { juce::Colours::black.withAlpha (0.1f) };
inline const juce::Colour INPUT_NOTES_BAND_COLOUR { juce::Colour (0xffabcc29).withAlpha (0.1f) };
inline const juce::Colour NOTE_OUTLINE_COLOUR { juce::Colours::black.withAlpha (0.7f) };
// Over a note's colour above the part its velocity fills: dim, yet plainly the note's own.
inline const juce::Colour VELOCITY_SHADE_COLOUR { juce::Colours::black.withAlpha (0.45f) };
inline const juce::Colour CURSOR_LINE_COLOUR { juce::Colours::white.withAlpha (0.7f) };
inline const juce::Colour CURSOR_ROW_COLOUR { juce::Colours::white.withAlpha (0.05f) };
// Over the strip of a row whose note lies beyond MIDI's range, and over the notes on it.
inline const juce::Colour BEYOND_RANGE_ROW_COLOUR { juce::Colours::black.withAlpha (0.4f) };
inline const juce::Colour SELECTION_FILL_COLOUR { juce::Colour (0xffabcc29).withAlpha (0.05f) };

// The row names' dash for a row that plays no note.
inline const juce::Colour BEYOND_RANGE_NAME_COLOUR { BEAT_LINE_COLOUR };

// Controls, translucent: the filled part of a value bar, dim enough for its number to read on it.
inline const juce::Colour VALUE_BAR_COLOUR { juce::Colour (0xffabcc29).withAlpha (0.35f) };

// The Record button while it records, in the red of the loop markers.
inline const juce::Colour RECORD_ON_COLOUR { 0xff9b2424 };

// Pattern slot buttons: the edited slot is filled, the playing one underlined, a queued one
// outlined.
inline const juce::Colour SLOT_COLOUR { 0xff3b3830 };
inline const juce::Colour SLOT_EDITED_COLOUR { 0xffabcc29 };
inline const juce::Colour SLOT_PLAYING_COLOUR { 0xffffffff };
inline const juce::Colour SLOT_QUEUED_COLOUR { 0xffe0a030 };

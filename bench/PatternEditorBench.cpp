/*
 * Times the drawing of the pattern grid, as a full paint and as a playback refresh limited to the
 * areas that change. Both benchmarks build a Fixture, which fills the processor's pattern and
 * sizes the grid, then call playNextBlock() to move the play head on. MeasuredGrid catches the
 * repaint requests made during audioUpdate(); the refresh benchmark clips its paint to them and
 * reports their size as counters.
 */
#include "TestPlayHead.h"
#include "engine/Kestrova.h"
#include "gui/PatternEditor.h"
#include "gui/PatternEditorView.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int gridWidth = 1280;
constexpr int gridHeight = 800;

// The grid with the areas it asks to repaint collected, as a window would collect them.
class MeasuredGrid : public PatternEditor
{
public:
    using PatternEditor::PatternEditor;

    juce::RectangleList<int> dirty;
    juce::int64 requestedPixels = 0;

protected:
    // Overlapping requests count in full in requestedPixels, but the list keeps each pixel once:
    // the same 10 x 10 area asked for twice adds 200 to the sum and 100 to the list's area.
    void repaintArea (juce::Rectangle<int> area) override
    {
        const auto visible = area.getIntersection (getLocalBounds());
        requestedPixels += (juce::int64) visible.getWidth() * visible.getHeight();
        dirty.add (visible);
    }
};


// 1,000 notes over 16 beats and rows -4 to 11, as a dense user pattern would be.
void fillPattern (Kestrova& processor, int numNotes)
{
    auto& pattern = processor.getPattern();
    // Held until the function returns, so requestRebuild() runs under it too; the mutex is
    // recursive, so locking it again on this thread cannot deadlock.
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
    pattern.loopStart = 0;
    pattern.loopEnd = 96 * 16;
    pattern.notes.clear();

    juce::Random random (42);
    for (int i = 0; i < numNotes; ++i)
    {
        PatternNote note;
        note.start = random.nextInt (96 * 16 - 24);
        // Lengths run from 6 to 47 ticks, so a late note can end past loopEnd: 1511 + 47 = 1558
        // against 1536.
        note.end = note.start + 6 + random.nextInt (42);
        note.data.noteNumber = random.nextInt (16) - 4;
        note.data.velocity = 0.2 + 0.8 * random.nextDouble();
        pattern.notes.push_back (note);
    }

    processor.requestRebuild();
}

struct Fixture
{
    explicit Fixture (int numNotes)
    {
        fillPattern (processor, numNotes);
        grid.setBounds (0, 0, gridWidth, gridHeight);
        grid.patternReplaced();

        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.setPlayHead (&head);
    }

    // One host block of 512 samples at 48 kHz and 120 bpm: about two ticks.
    void playNextBlock()
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        // Advancing after processBlock() lets each block see its own start position; 512 / 48000 s
        // at 2 beats per second and 96 ticks per beat is 2.05 ticks.
        head.advance (blockSize, 48000.0);
    }

    static constexpr int blockSize = 512;

    // The declaration order matters: view is built from processor, and grid from both, so each
    // must come after what it refers to.
    Kestrova processor;
    PatternEditorView view { processor, processor.getEditorState() };
    MeasuredGrid grid { processor, processor.getEditorState(), view };
    TestPlayHead head;
    juce::AudioBuffer<float> buffer { 1, blockSize };
};

void BM_PaintGrid (benchmark::State& state)
{
    Fixture fixture (static_cast<int> (state.range (0)));
    fixture.playNextBlock();
    juce::Image image (juce::Image::ARGB, gridWidth, gridHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.grid.paintEntireComponent (g, false);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// What one refresh during playback costs: audioUpdate itself and the paint of the area it
// marked dirty, as the window would then repaint it. The audio block that moves the position
// runs outside the timed part.
void BM_PlaybackRefresh (benchmark::State& state)
{
    Fixture fixture (static_cast<int> (state.range (0)));
    juce::Image image (juce::Image::ARGB, gridWidth, gridHeight, true);

    fixture.playNextBlock();
    fixture.grid.audioUpdate();

    double updateSeconds = 0.0;
    juce::int64 requestedPixels = 0;
    juce::int64 dirtyPixels = 0;

    for (auto _ : state)
    {
        fixture.playNextBlock();
        // Both values accumulate until reset; without this, an iteration would also paint and
        // count the areas of earlier refreshes.
        fixture.grid.dirty.clear();
        fixture.grid.requestedPixels = 0;

        const auto start = std::chrono::steady_clock::now();
        fixture.grid.audioUpdate();
        const auto updated = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            g.reduceClipRegion (fixture.grid.dirty);
            fixture.grid.paint (g);
        }
        // Read after the inner scope closes, so the time includes the destruction of the Graphics
        // object.
        const auto painted = std::chrono::steady_clock::now();

        updateSeconds += std::chrono::duration<double> (updated - start).count();
        state.SetIterationTime (std::chrono::duration<double> (painted - start).count());

        requestedPixels += fixture.grid.requestedPixels;
        // Joins adjacent rectangles without changing the area they cover, after the last clock
        // reading.
        fixture.grid.dirty.consolidate();
        for (const auto& r : fixture.grid.dirty)
            dirtyPixels += (juce::int64) r.getWidth() * r.getHeight();
    }

    const auto n = static_cast<double> (state.iterations());
    state.counters["audioUpdate_us"] = updateSeconds / n * 1.0e6;
    state.counters["requested_px"] = static_cast<double> (requestedPixels) / n;
    state.counters["dirty_px"] = static_cast<double> (dirtyPixels) / n;
    state.counters["dirty_share"] = static_cast<double> (dirtyPixels) / n / (gridWidth * gridHeight);
}
} // namespace

BENCHMARK (BM_PaintGrid)->Arg (1000)->Unit (benchmark::kMicrosecond);
// Manual time makes the benchmark use the value given to SetIterationTime(), which leaves out
// playNextBlock() and the pixel counting.
BENCHMARK (BM_PlaybackRefresh)->Arg (16)->Arg (1000)->UseManualTime()->Unit (benchmark::kMicrosecond);

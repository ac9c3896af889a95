// Restores arbitrary bytes as the plug-in state, opens the editor on them and works it as a user
// would: paints it, draws, moves, resizes and erases notes, selects a band, turns the wheel,
// types the editing keys, presses and turns the wheel on the beat bar, exports the figure as a
// MIDI file and imports that file again. Run it under a display (scripts/fuzz.sh starts Xvfb).
// Invariants: undoing every step of the history gives back the restored pattern and redoing as
// many gives back the edited one; an exported file's note events lie within its tracks' length.
//
// An input is a fixed header of Header::size bytes, then the state block:
//   0       editor width, 240 + the byte
//   1       editor height, 320 + half the byte
//   2       flags: bit 0 a block plays before the editor opens, bit 1 the whole editor is painted
//           when it opens, bit 2 the figure is exported after the gestures, bit 3 that file is
//           imported again, bit 4 the transport plays in the blocks
//   3       keys held in the blocks: bits 0-2 how many (at most 4), bits 3-7 the lowest one less 40;
//           the others follow at 4, 7 and 12 semitones
//   4..11   transport position in quarter notes (a double, in the machine's byte order)
//   12      export passes: the toolbar's choice, bits 0-2 (1, 2, 4, 8 or 16, wrapping round)
//   13      number of gestures (bits 0-3, at most 8)
//   14..15  unused
//   16..79  eight gestures of Gesture::size bytes, read by Gesture::read
// Shorter inputs read as if padded with zero bytes. Every input gets a new processor and editor,
// so whatever an input finds, its file alone reproduces.
#include "FuzzSupport.h"
#include "TestPlayHead.h"
#include "MouseEvents.h"

#include "engine/Kestrova.h"
#include "engine/PatternMidi.h"
#include "gui/MainEditor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

namespace juce
{
// JUCE's own step of the message loop on Linux; the plug-in is built without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr size_t maxGestures = 8;
constexpr int exportPassChoices[] = { 1, 2, 4, 8, 16 };

// One user action on the pattern tab.
//   0  kind (modulo numKinds): see Kind
//   1  modifier keys: bit 0 Shift, bit 1 Ctrl, bit 2 Alt
//   2  x of the press: a pixel of the grid (mapped over its width and 32 pixels either side) or,
//      with an anchor, an offset from it, the byte as a signed number over 8
//   3  y of the press, mapped over the grid's height and 32 pixels either side
//   4  x where a drag ends, like byte 2 without an anchor; for a wheel its x delta, for a key its
//      index in the key table, for a refresh the play position's move in sixteenths
//   5  y where a drag ends; for a wheel its y delta (signed, over 64); for a beat-bar press, bit 0
//      takes the middle button instead of the left
//   6  anchor of the press: bits 0-1 0 none, 1 the loop start line, 2 the loop end line, 3 a
//      note's edge (bit 2: its end, else its start; bits 3-7: which note, wrapping round), whose
//      row then gives the y
//   7  bits 0-1 drag steps less one; bit 2 the pattern's part of the tab (row names, beat bar and
//      grid) is painted afterwards, as it always is after the last gesture
struct Gesture
{
    static constexpr size_t size = 8;

    enum class Kind
    {
        hover,
        leftDrag,
        rightDrag,
        middleClick,
        wheel,
        key,
        beatBarPress,
        beatBarWheel,
        refresh,
        numKinds
    };

    Kind kind = Kind::hover;
    int mods = 0;
    juce::uint8 x = 0, y = 0, x2 = 0, y2 = 0;
    int anchor = 0;
    int anchorNote = 0;
    bool anchorAtEnd = false;
    int steps = 1;
    bool paintAfter = false;

    static Gesture read (const juce::uint8* bytes)
    {
        Gesture g;
        g.kind = static_cast<Kind> (bytes[0] % static_cast<int> (Kind::numKinds));
        if ((bytes[1] & 1) != 0)
            g.mods |= juce::ModifierKeys::shiftModifier;
        if ((bytes[1] & 2) != 0)
            g.mods |= juce::ModifierKeys::ctrlModifier;
        if ((bytes[1] & 4) != 0)
            g.mods |= juce::ModifierKeys::altModifier;
        g.x = bytes[2];
        g.y = bytes[3];
        g.x2 = bytes[4];
        g.y2 = bytes[5];
        g.anchor = bytes[6] & 3;
        g.anchorAtEnd = (bytes[6] & 4) != 0;
        g.anchorNote = bytes[6] >> 3;
        g.steps = 1 + (bytes[7] & 3);
        g.paintAfter = (bytes[7] & 4) != 0;
        return g;
    }
};

struct Header
{
    static constexpr size_t size = 16 + maxGestures * Gesture::size;

    int width = 240;
    int height = 320;
    bool playBlock = false;
    bool paintWhenOpened = false;
    bool exportFigure = false;
    bool importExport = false;
    bool transportPlays = false;
    int numKeys = 0;
    int lowestKey = 40;
    double ppq = 0.0;
    int exportPasses = 1;
    std::vector<Gesture> gestures;

    static Header read (const uint8_t* data, size_t size)
    {
        std::array<uint8_t, Header::size> bytes {};
        std::memcpy (bytes.data(), data, juce::jmin (size, Header::size));

        Header h;
        h.width = 240 + bytes[0];
        h.height = 320 + bytes[1] / 2;
        h.playBlock = (bytes[2] & 1) != 0;
        h.paintWhenOpened = (bytes[2] & 2) != 0;
        h.exportFigure = (bytes[2] & 4) != 0;
        h.importExport = (bytes[2] & 8) != 0;
        h.transportPlays = (bytes[2] & 16) != 0;
        h.numKeys = juce::jmin (bytes[3] & 7, 4);
        h.lowestKey = 40 + (bytes[3] >> 3);
        std::memcpy (&h.ppq, bytes.data() + 4, sizeof (double));
        h.exportPasses = exportPassChoices[(bytes[12] & 7) % std::size (exportPassChoices)];

        const auto numGestures = juce::jmin (static_cast<size_t> (bytes[13] & 15), maxGestures);
        for (size_t i = 0; i < numGestures; ++i)
            h.gestures.push_back (Gesture::read (bytes.data() + 16 + i * Gesture::size));

        return h;
    }
};

// Under a bare Xvfb (no window manager) JUCE asks for atoms that do not exist, and a process
// that is not a JUCEApplication gets no X error handler from JUCE: Xlib's default one would end
// the run at the first such error. libX11 is the library JUCE loads at run time.
int tolerateXError (void*, void*)
{
    return 0;
}

void prepareXlib()
{
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return;

    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        setErrorHandler (&tolerateXError);
}

// JUCE keeps the objects it deletes at its shutdown in a list that is a static made on first use,
// at the first text painted. Made while the fixture is made, the list outlives the fixture, so
// that the fixture's shutdown of JUCE at the end of the run still finds it.
struct KeepShutdownList
{
    KeepShutdownList()
    {
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (image);
        g.drawFittedText ("K", image.getBounds(), juce::Justification::centred, 1);
    }
};

// For the whole run: the scratch home, JUCE with its message manager on libFuzzer's thread,
// and the silent logger.
struct Fixture
{
    Fixture()
    {
        if (std::getenv ("DISPLAY") == nullptr)
        {
            std::fprintf (stderr, "the editor fuzzer needs a display: run it under xvfb-run -a\n");
            std::abort();
        }

        prepareXlib();
    }

    fuzz::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    fuzz::SilentLogger logger;
    KeepShutdownList keepShutdownList;
    juce::File exportFile { home.getFolder().getChildFile ("figure.mid") };
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::MouseWheelDetails wheelOf (juce::uint8 dx, juce::uint8 dy)
{
    juce::MouseWheelDetails details;
    details.deltaX = static_cast<float> (static_cast<juce::int8> (dx)) / 64.0f;
    details.deltaY = static_cast<float> (static_cast<juce::int8> (dy)) / 64.0f;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

// The editing keys of the grid and a few it does not use.
juce::KeyPress keyOf (juce::uint8 index, int mods)
{
    static const int codes[] = { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
        juce::KeyPress::rightKey, juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey,
        juce::KeyPress::escapeKey, 'A', 'C', 'V', 'D', 'X', 'Z', 'Y', 'z', ' ' };
    return { codes[index % std::size (codes)], juce::ModifierKeys (mods), 0 };
}

// Where the grid puts a note or a loop line, as a place a mouse event can have: far past any
// screen, yet with room for the sums a drag makes of two of them.
constexpr juce::int64 maxPixel = 1 << 24;

int pixel (juce::int64 x)
{
    return static_cast<int> (juce::jlimit (-maxPixel, maxPixel, x));
}

// A byte over the length and 32 pixels either side.
int spread (juce::uint8 byte, int length)
{
    return static_cast<int> (byte) * (length + 64) / 256 - 32;
}

void paint (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
}

bool samePattern (const Pattern& a, const Pattern& b)
{
    return a.getTimebase() == b.getTimebase() && a.toValueTree().isEquivalentTo (b.toValueTree());
}

// For one input: a processor restored from the state block, its transport, and its open editor.
class Session
{
public:
    explicit Session (const Header& h)
        : header (h)
    {
        transport.playing = header.transportPlays;
        transport.ppq = header.ppq;
        processor.setPlayHead (&transport);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~Session()
    {
        closeEditor();
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    void restore (const uint8_t* state, size_t size)
    {
        processor.setStateInformation (state, static_cast<int> (size));
        if (header.playBlock)
            playBlock (true);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<MainEditor*> (processor.createEditorIfNeeded()));
        KESTROVA_FUZZ_CHECK (editor != nullptr);

        // The size the state asked for was taken; a small one keeps every input fast.
        editor->setVisible (true);
        editor->setSize (header.width, header.height);
        dispatchPendingMessages();

        view = dynamic_cast<PatternEditorView*> (editor->getTabs().getTabContentComponent (0));
        KESTROVA_FUZZ_CHECK (view != nullptr);

        view->setExportPasses (header.exportPasses);

        if (header.paintWhenOpened)
            paint (*editor);
    }

    void perform (const Gesture& g)
    {
        auto& grid = view->getPatternEditor();
        auto& bar = view->getBeatBar();

        const auto from = pressPoint (g);
        const auto to = juce::Point<int> (spread (g.x2, grid.getWidth()), spread (g.y2, grid.getHeight()));

        switch (g.kind)
        {
        case Gesture::Kind::hover:
            grid.mouseMove (mouseEventAt (grid, from, from, g.mods));
            break;

        case Gesture::Kind::leftDrag:
            drag (grid, from, to, g, juce::ModifierKeys::leftButtonModifier);
            break;

        case Gesture::Kind::rightDrag:
            drag (grid, from, to, g, juce::ModifierKeys::rightButtonModifier);
            break;

        case Gesture::Kind::middleClick:
            drag (grid, from, from, g, juce::ModifierKeys::middleButtonModifier);
            break;

        case Gesture::Kind::wheel:
            grid.mouseMove (mouseEventAt (grid, from, from, g.mods));
            grid.mouseWheelMove (mouseEventAt (grid, from, from, g.mods), wheelOf (g.x2, g.y2));
            break;

        case Gesture::Kind::key:
            grid.keyPressed (keyOf (g.x2, g.mods));
            break;

        case Gesture::Kind::beatBarPress:
        {
            const juce::Point<int> at (from.x, g.y % juce::jmax (1, bar.getHeight()));
            const auto buttons = (g.y2 & 1) != 0 ? juce::ModifierKeys::middleButtonModifier : juce::ModifierKeys::leftButtonModifier;
            const juce::Point<int> end (to.x, at.y);
            // A press on a loop line drags it.
            bar.mouseDown (mouseEventAt (bar, at, at, g.mods | buttons));
            bar.mouseDrag (mouseEventAt (bar, end, at, g.mods | buttons));
            bar.mouseUp (mouseEventAt (bar, end, at, g.mods));
            break;
        }

        case Gesture::Kind::beatBarWheel:
            bar.mouseWheelMove (mouseEventAt (bar, from, from, g.mods), wheelOf (g.x2, g.y2));
            break;

        case Gesture::Kind::refresh:
            // The audio side moves on and the editor follows, as the notifier makes it.
            transport.ppq += static_cast<double> (static_cast<juce::int8> (g.x2)) / 4.0;
            playBlock (false);
            editor->handleAsyncUpdate();
            break;

        case Gesture::Kind::numKinds:
            break;
        }

        if (g.paintAfter)
            paintPattern();
    }

    void exportAndImport()
    {
        if (!header.exportFigure)
            return;

        auto& file = fixture().exportFile;
        file.deleteFile();
        view->exportMidiTo (file);
        checkExport (file);

        if (header.importExport)
            view->importMidiFrom (file);
    }

    // Every step undone gives back the pattern as restored, as many redone the edited one.
    void checkHistory (const Pattern& restored)
    {
        const Pattern edited (processor.getPattern());
        auto& history = processor.getUndoManager();

        int undone = 0;
        for (; undone < 1000 && history.canUndo(); ++undone)
            view->undo();
        KESTROVA_FUZZ_CHECK (!history.canUndo());
        KESTROVA_FUZZ_CHECK (samePattern (processor.getPattern(), restored));

        // Steps that the gestures undid themselves stay undone.
        for (int i = 0; i < undone; ++i)
            view->redo();
        KESTROVA_FUZZ_CHECK (samePattern (processor.getPattern(), edited));
    }

    void finish()
    {
        paintPattern();
        dispatchPendingMessages();
        closeEditor();
    }

    Kestrova processor;

private:
    // What shows the pattern; the toolbar looks the same for every input and takes long to paint.
    void paintPattern()
    {
        paint (view->getRowNames());
        paint (view->getBeatBar());
        paint (view->getPatternEditor());
    }

    juce::Point<int> pressPoint (const Gesture& g)
    {
        const auto& grid = view->getPatternEditor();
        juce::Point<int> at (spread (g.x, grid.getWidth()), spread (g.y, grid.getHeight()));

        if (g.anchor == 0)
            return at;

        const auto offset = static_cast<int> (static_cast<juce::int8> (g.x)) / 8;
        const auto offX = processor.getEditorState().editorOffsetX;
        const auto& pattern = processor.getPattern();
        const auto& notes = pattern.getNotes();

        if (g.anchor == 1)
            return { pixel (juce::int64 { grid.ticksToX (pattern.loopStart) } - offX + offset), at.y };

        if (g.anchor == 2)
            return { pixel (juce::int64 { grid.ticksToX (pattern.loopEnd) } - offX + offset), at.y };

        if (notes.empty())
            return at;

        const auto bounds = grid.getNoteBounds (notes[static_cast<size_t> (g.anchorNote) % notes.size()]);
        const auto x = juce::int64 { bounds.getX() } + (g.anchorAtEnd ? juce::int64 { bounds.getWidth() } - 1 : 0);
        return { pixel (x + offset), pixel (juce::int64 { bounds.getY() } + bounds.getHeight() / 2) };
    }

    // Hover, press, a few drag steps on the way to the end point, release.
    void drag (juce::Component& grid, juce::Point<int> from, juce::Point<int> to, const Gesture& g, int button)
    {
        grid.mouseMove (mouseEventAt (grid, from, from, g.mods));
        grid.mouseDown (mouseEventAt (grid, from, from, g.mods | button));

        if (from != to)
        {
            for (int step = 1; step <= g.steps; ++step)
            {
                const auto at = from + (to - from) * step / g.steps; // within maxPixel, so no overflow
                grid.mouseDrag (mouseEventAt (grid, at, from, g.mods | button));
            }
        }

        grid.mouseUp (mouseEventAt (grid, to, from, g.mods));
    }

    // The keys go down in the first block that plays, and stay down.
    void playBlock (bool pressKeys)
    {
        juce::MidiBuffer midi;
        if (pressKeys)
        {
            const auto channel = juce::jlimit (1, 16, processor.getInputMidiChannel());
            static constexpr int intervals[] = { 0, 4, 7, 12 };
            for (int i = 0; i < header.numKeys; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (channel, header.lowestKey + intervals[i], (juce::uint8)100), 0);
        }

        juce::AudioBuffer<float> audio (1, blockSize);
        audio.clear();
        processor.processBlock (audio, midi);
        transport.advance (blockSize, sampleRate);
    }

    static void checkExport (const juce::File& file)
    {
        if (!file.existsAsFile())
            return;

        juce::FileInputStream stream (file);
        juce::MidiFile midi;
        KESTROVA_FUZZ_CHECK (stream.openedOk() && midi.readFrom (stream, false));
        KESTROVA_FUZZ_CHECK (midi.getNumTracks() == 2);

        const auto& tempos = *midi.getTrack (0);
        const auto& notes = *midi.getTrack (1);
        const auto end = tempos.getEndTime();
        KESTROVA_FUZZ_CHECK (notes.getEndTime() == end);

        for (const auto* holder : notes)
            KESTROVA_FUZZ_CHECK (holder->message.getTimeStamp() >= 0.0 && holder->message.getTimeStamp() <= end);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;

        view = nullptr;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    const Header& header;
    TestPlayHead transport;
    std::unique_ptr<MainEditor> editor;
    PatternEditorView* view = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fixture();

    const auto header = Header::read (data, size);
    const auto* state = data + juce::jmin (size, Header::size);
    const auto stateSize = size - juce::jmin (size, Header::size);

    Session session (header);
    session.restore (state, stateSize);
    const Pattern restored (session.processor.getPattern());

    session.openEditor();
    for (const auto& gesture : header.gestures)
        session.perform (gesture);

    session.exportAndImport();
    session.checkHistory (restored);
    session.finish();
    return 0;
}

// The note grid edited with the real pointer: the editor in a real window on the X display, the
// pointer moved and clicked through the XTest extension, the events arriving through JUCE's peer.
#include "GuiTestSupport.h"

#include "engine/Kestrova.h"
#include "gui/BeatBar.h"
#include "gui/MainEditor.h"
#include "gui/PatternEditor.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace
{
// The few Xlib and XTest calls the test needs, loaded at run time like JUCE loads Xlib: the
// pointer, and the keyboard for the grid's shortcuts.
class FakePointer
{
public:
    FakePointer()
    {
        xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (xlib == nullptr || xtst == nullptr)
            return;

        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay"));
        flush = reinterpret_cast<Flush> (dlsym (xlib, "XFlush"));
        motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button> (dlsym (xtst, "XTestFakeButtonEvent"));
        keyEvent = reinterpret_cast<KeyEvent> (dlsym (xtst, "XTestFakeKeyEvent"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode> (dlsym (xlib, "XKeysymToKeycode"));
        setInputFocus = reinterpret_cast<SetInputFocus> (dlsym (xlib, "XSetInputFocus"));
        raiseWindow = reinterpret_cast<RaiseWindow> (dlsym (xlib, "XRaiseWindow"));
        defaultRootWindow = reinterpret_cast<DefaultRootWindow> (dlsym (xlib, "XDefaultRootWindow"));
        translateCoordinates = reinterpret_cast<TranslateCoordinates> (dlsym (xlib, "XTranslateCoordinates"));

        if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && motion != nullptr && button != nullptr
            && keyEvent != nullptr && keysymToKeycode != nullptr && setInputFocus != nullptr && raiseWindow != nullptr
            && defaultRootWindow != nullptr && translateCoordinates != nullptr)
            display = openDisplay (nullptr);
    }

    ~FakePointer()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool isAvailable() const noexcept { return display != nullptr; }

    // Whether the window is the one shown at the screen point, so that the pointer there reaches it:
    // false until the server has mapped it, or while another window covers the point.
    bool showsWindowAt (void* nativeWindow, juce::Point<int> screenPosition)
    {
        const auto target = reinterpret_cast<unsigned long> (nativeWindow);
        const auto root = defaultRootWindow (display);

        // Down from the root through the windows under the point, in case a window manager framed it.
        auto window = root;
        for (int depth = 0; depth < 8; ++depth)
        {
            unsigned long child = 0;
            int x = 0, y = 0;
            if (translateCoordinates (display, root, window, screenPosition.x, screenPosition.y, &x, &y, &child) == 0 || child == 0)
                return false;
            if (child == target)
                return true;
            window = child;
        }
        return false;
    }

    void moveTo (juce::Point<int> screenPosition)
    {
        motion (display, -1, screenPosition.x, screenPosition.y, 0);
        flush (display);
    }

    void press (unsigned int buttonNumber)
    {
        button (display, buttonNumber, 1, 0);
        flush (display);
    }

    void release (unsigned int buttonNumber)
    {
        button (display, buttonNumber, 0, 0);
        flush (display);
    }

    // Other tests of the suite open windows on the same display while this one runs: the keys
    // go to this window, whatever lies under the pointer.
    void focus (void* nativeWindow)
    {
        const auto window = reinterpret_cast<unsigned long> (nativeWindow);
        raiseWindow (display, window);
        setInputFocus (display, window, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
        flush (display);
    }

    // Presses the keys in order and releases them in reverse, as fingers do; X keysyms.
    void typeChord (std::initializer_list<unsigned long> keysyms)
    {
        for (const auto keysym : keysyms)
            keyEvent (display, keysymToKeycode (display, keysym), 1, 0);
        for (auto it = std::rbegin (keysyms); it != std::rend (keysyms); ++it)
            keyEvent (display, keysymToKeycode (display, *it), 0, 0);
        flush (display);
    }

    static constexpr unsigned long controlKey = 0xffe3; // XK_Control_L
    static constexpr unsigned long shiftKey = 0xffe1;   // XK_Shift_L

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Flush = int (*) (void*);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using Button = int (*) (void*, unsigned int, int, unsigned long);
    using KeyEvent = int (*) (void*, unsigned int, int, unsigned long);
    using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
    using SetInputFocus = int (*) (void*, unsigned long, int, unsigned long);
    using RaiseWindow = int (*) (void*, unsigned long);
    using DefaultRootWindow = unsigned long (*) (void*);
    using TranslateCoordinates = int (*) (void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);

    void* xlib = nullptr;
    void* xtst = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Flush flush = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
    KeyEvent keyEvent = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    SetInputFocus setInputFocus = nullptr;
    RaiseWindow raiseWindow = nullptr;
    DefaultRootWindow defaultRootWindow = nullptr;
    TranslateCoordinates translateCoordinates = nullptr;
    void* display = nullptr;
};

// What reached the grid, as JUCE delivered it: the test waits for each fake pointer event to
// arrive instead of hoping that a fixed time was enough for the X server and JUCE. Each kind is
// counted, since JUCE adds moves and drags of its own (when a tooltip shows or hides, say) that
// may follow the awaited event before the test looks.
class PointerLog : public juce::MouseListener
{
public:
    enum class Kind { move, down, drag, up };

    struct Seen
    {
        int count = 0;
        juce::Point<int> position;
    };

    void mouseMove (const juce::MouseEvent& e) override { record (Kind::move, e); }
    void mouseDown (const juce::MouseEvent& e) override { record (Kind::down, e); }
    void mouseDrag (const juce::MouseEvent& e) override { record (Kind::drag, e); }
    void mouseUp (const juce::MouseEvent& e) override { record (Kind::up, e); }

    const Seen& operator[] (Kind kind) const { return seen[static_cast<size_t> (kind)]; }

    // Positions are kept in this component's coordinates, whichever component saw the event.
    juce::Component* reference = nullptr;

private:
    void record (Kind kind, const juce::MouseEvent& e)
    {
        auto& s = seen[static_cast<size_t> (kind)];
        ++s.count;
        s.position = reference != nullptr ? e.getEventRelativeTo (reference).getPosition() : e.getPosition();
    }

    std::array<Seen, 4> seen;
};

// One turn of JUCE's message loop. JUCE reads X events in its display connection's callback, which
// the loop calls only when the socket is readable; a round trip made elsewhere on the message
// thread (a timer asking where the pointer is, a repaint checking its completions) can already
// have moved them into Xlib's queue and left the socket empty: there they would wait for more X
// traffic, which the test sends only once they arrived. So the registered callbacks run on every
// turn; each returns at once when it has nothing to do.
void serveOnce()
{
    GuiTestSupport::dispatchPendingMessages();
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

// Serves the message loop until the condition holds; false only when it never came (the ceiling
// is far beyond any real delivery time, so a slow machine only waits longer).
template <typename Condition>
bool serveUntil (Condition condition, int ceilingMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ceilingMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        serveOnce();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

std::vector<PatternNote> notesOf (Kestrova& processor)
{
    const std::lock_guard<std::recursive_mutex> lock (processor.getPattern().getMutex());
    return processor.getPattern().getNotes();
}

class RealWindowEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || ! pointer.isAvailable())
            GTEST_SKIP() << "needs an X display with the XTest extension (run under xvfb-run)";

        // CTest runs every case in a process of its own, in parallel: two of them moving the one
        // pointer of the display would steal each other's events.
        ASSERT_TRUE (pointerLock.enter (240000)) << "another test kept the pointer";

        // The mouse is placed by the default zoom, as a saved view keeps it.
        processor.getEditorState().fitPending = false;
        editor.reset (dynamic_cast<MainEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        // Other tests open windows on the same display at the same time: this one stays on top,
        // in the bottom-right corner, away from where they appear.
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        editor->setTopLeftPosition (juce::jmax (0, area.getRight() - editor->getWidth() - 40),
                                    juce::jmax (0, area.getBottom() - editor->getHeight() - 40));
        editor->setAlwaysOnTop (true);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);

        auto* view = dynamic_cast<PatternEditorView*> (editor->getTabs().getTabContentComponent (0));
        ASSERT_NE (view, nullptr);
        grid = &view->getPatternEditor();
        beatBar = &view->getBeatBar();
        ASSERT_TRUE (serveUntil ([&] { return grid->isShowing(); }));
        log.reference = grid;
        grid->addMouseListener (&log, false);
        beatBar->addMouseListener (&log, false);

        // The pointer events reach the window only once the server shows it over the grid.
        ASSERT_TRUE (serveUntil ([&]
        {
            return pointer.showsWindowAt (grid->getPeer()->getNativeHandle(), grid->getScreenBounds().getCentre());
        })) << "the window never showed on the display";
    }

    void TearDown() override
    {
        if (grid != nullptr)
            grid->removeMouseListener (&log);
        if (beatBar != nullptr)
            beatBar->removeMouseListener (&log);
        GuiTestSupport::closeEditor (processor, editor);
    }

    juce::Point<int> onScreen (int x, int y) const { return grid->localPointToGlobal (juce::Point<int> { x, y }); }

    // Moves the pointer to the grid position and waits until the grid has seen it there. The
    // one-pixel wiggle makes the server send motion even when the pointer is there already.
    void moveTo (juce::Point<int> local, PointerLog::Kind expected = PointerLog::Kind::move)
    {
        const auto before = log[expected].count;
        pointer.moveTo (onScreen (local.x + 1, local.y));
        pointer.moveTo (onScreen (local.x, local.y));
        ASSERT_TRUE (serveUntil ([&] { return log[expected].count > before && log[expected].position == local; }))
            << "the grid never saw the pointer at " << local.toString();
    }

    void press (unsigned int buttonNumber)
    {
        const auto before = log[PointerLog::Kind::down].count;
        pointer.press (buttonNumber);
        ASSERT_TRUE (serveUntil ([&] { return log[PointerLog::Kind::down].count > before; })) << "the press never arrived";
    }

    void release (unsigned int buttonNumber)
    {
        const auto before = log[PointerLog::Kind::up].count;
        pointer.release (buttonNumber);
        ASSERT_TRUE (serveUntil ([&] { return log[PointerLog::Kind::up].count > before; })) << "the release never arrived";
    }

    void typeChord (std::initializer_list<unsigned long> keysyms)
    {
        pointer.focus (grid->getPeer()->getNativeHandle());
        pointer.typeChord (keysyms);
    }

    void click (unsigned int buttonNumber, juce::Point<int> local)
    {
        moveTo (local);
        press (buttonNumber);
        release (buttonNumber);
    }

    juce::InterProcessLock pointerLock { "KestrovaRealPointerTests" };
    PointerLog log;
    FakePointer pointer;
    Kestrova processor;
    std::unique_ptr<MainEditor> editor;
    PatternEditor* grid = nullptr;
    BeatBar* beatBar = nullptr;
};
} // namespace

TEST_F (RealWindowEditing, DrawMoveAndEraseANoteWithThePointer)
{
    const int rowY = grid->rowToY (0) + 4;

    // A press on empty space draws a note from the grid line left of the pointer.
    click (1, { 190, rowY });
    auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 168);
    EXPECT_EQ (notes[0].data.noteNumber, 0);
    const auto length = notes[0].end - notes[0].start;

    // Dragging its body one beat to the right and one row up moves it there.
    const auto body = grid->getNoteBounds (notes[0]).getCentre();
    moveTo (body);
    press (1);
    for (int step = 1; step <= 10; ++step)
        moveTo ({ body.x + step * 10, body.y - (step == 10 ? 12 : 0) }, PointerLog::Kind::drag);
    release (1);

    notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 168 + 96);
    EXPECT_EQ (notes[0].end - notes[0].start, length);
    EXPECT_EQ (notes[0].data.noteNumber, 1);

    // A right click on it erases it.
    click (3, grid->getNoteBounds (notes[0]).getCentre());
    EXPECT_TRUE (notesOf (processor).empty());
}

TEST_F (RealWindowEditing, DrawTwoNotesUndoOneAndRedoItWithTheKeyboard)
{
    const int rowY = grid->rowToY (0) + 4;
    click (1, { 190, rowY });
    click (1, { 290, rowY });
    ASSERT_EQ (notesOf (processor).size(), 2u);

    // The click gave the grid the keyboard focus, so the shortcuts reach it.
    ASSERT_TRUE (serveUntil ([&] { return grid->hasKeyboardFocus (false); })) << "the grid never got the focus";

    typeChord ({ FakePointer::controlKey, 'z' });
    ASSERT_TRUE (serveUntil ([&] { return notesOf (processor).size() == 1; })) << "Ctrl+Z never undid the second note";
    EXPECT_EQ (notesOf (processor)[0].start, 168);

    typeChord ({ FakePointer::controlKey, FakePointer::shiftKey, 'z' });
    ASSERT_TRUE (serveUntil ([&] { return notesOf (processor).size() == 2; })) << "Ctrl+Shift+Z never redid it";
    EXPECT_EQ (notesOf (processor)[1].start, 264);

    typeChord ({ FakePointer::controlKey, 'z' });
    ASSERT_TRUE (serveUntil ([&] { return notesOf (processor).size() == 1; }));
    typeChord ({ FakePointer::controlKey, 'y' });
    ASSERT_TRUE (serveUntil ([&] { return notesOf (processor).size() == 2; })) << "Ctrl+Y never redid it";
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions(), (juce::StringArray { "Draw note", "Draw note" }));
}

TEST_F (RealWindowEditing, TheLoopEndDragsInTheBeatBarAsOneStepAndTheViewFitsTheNewLoop)
{
    // The one-beat loop of a new pattern; its end line in the bar, just above the grid.
    ASSERT_EQ (processor.getPattern().loopEnd, 96);
    const auto endX = beatBar->tickToX (96) + 2;
    const auto barY = beatBar->getBounds().getCentreY() - grid->getY();

    moveTo ({ endX, barY });
    press (1);
    for (int step = 1; step <= 10; ++step)
        moveTo ({ endX + step * 20, barY }, PointerLog::Kind::drag);
    release (1);

    // Two beats further at 100 pixels a beat, on the snap; one step of the history.
    EXPECT_EQ (processor.getPattern().loopEnd, 288);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Resize loop");
    EXPECT_GE (grid->ticksToX (288) - grid->ticksToX (0), 0.7 * grid->getWidth()) << "the view fits the new loop";

    processor.getUndoManager().undo();
    EXPECT_EQ (processor.getPattern().loopEnd, 96);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

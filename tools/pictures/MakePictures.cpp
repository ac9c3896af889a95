// Renders the README's pictures from the real editor at fixed states:
//   kestrova-make-pictures <folder>
// writes editor.png (the pattern tab at the default size), pattern-tab.png (a larger window with a
// selection and the note inspector), slots.png (another slot edited while A plays) and
// behaviour-tab.png. Run it under a virtual display (xvfb-run) from scripts/pictures.sh.

#include "FactoryPresets.h"
#include "HeadlessX11.h"
#include "TestPlayHead.h"

#include "engine/Kestrova.h"
#include "gui/MainEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

Pattern factoryPattern (const juce::String& fileName)
{
    for (const auto& preset : FactoryPresets::all())
        if (preset.fileName == fileName)
            return preset.pattern;

    throw std::runtime_error ("no factory preset " + fileName.toStdString());
}

// The chord held and the song playing at a beat, as a host would deliver them.
void playTo (Kestrova& processor, TestPlayHead& head, double beat, std::initializer_list<int> chord)
{
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    for (const auto note : chord)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0);

    head.playing = true;
    head.ppq = beat;
    processor.setPlayHead (&head);
    audio.clear();
    processor.processBlock (audio, midi);
}

class Pictures
{
public:
    explicit Pictures (const juce::File& folder)
        : out (folder)
    {
        processor.setPlayConfigDetails (0, 0, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setPattern (0, factoryPattern ("ratchet-build.kvpreset"));
        processor.setPattern (1, factoryPattern ("up-down.kvpreset"));
        processor.setPattern (2, factoryPattern ("chord-stabs.kvpreset"));
        playTo (processor, head, 1.3, { 60, 64, 67 });
    }

    ~Pictures()
    {
        close();
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    bool makeAll()
    {
        auto ok = true;

        // The pattern tab as a new user first sees it: the default size, a figure, a chord held.
        ok = write (open (640, 480), "editor.png") && ok;

        // Larger, with notes selected: the inspector floats over the grid.
        {
            auto& editor = open (1000, 640);
            auto& grid = editor.getPatternEditorView().getPatternEditor();
            grid.selectedNotes = { 3, 4, 5 };
            grid.onInspectedNotesChanged();
            ok = write (editor, "pattern-tab.png") && ok;
        }

        // Slot B edited while A plays.
        processor.setEditedSlot (1);
        ok = write (open (1000, 640), "slots.png") && ok;
        processor.setEditedSlot (0);

        {
            auto& editor = open (640, 480);
            editor.getTabs().setCurrentTabIndex (1);
            dispatchPendingMessages();
            ok = write (editor, "behaviour-tab.png") && ok;
        }

        return ok;
    }

private:
    MainEditor& open (int width, int height)
    {
        close();
        processor.getEditorState().width = width;
        processor.getEditorState().height = height;
        processor.getEditorState().fitPending = true;
        editor.reset (dynamic_cast<MainEditor*> (processor.createEditorIfNeeded()));
        if (editor == nullptr)
            throw std::runtime_error ("the processor's editor is not a MainEditor");

        editor->setVisible (true);
        dispatchPendingMessages();
        editor->handleAsyncUpdate();

        // JUCE's splash fades out after the first seconds; the pictures show the editor as it is used.
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
                child->setVisible (false);

        return *editor;
    }

    void close()
    {
        if (editor == nullptr)
            return;

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    bool write (MainEditor& e, const juce::String& name)
    {
        dispatchPendingMessages();
        const auto image = e.createComponentSnapshot (e.getLocalBounds());
        const auto file = out.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "kestrova-make-pictures: could not write " << file.getFullPathName() << "\n";
            return false;
        }

        std::cout << file.getFullPathName() << "\n";
        return true;
    }

    const juce::File out;
    Kestrova processor;
    TestPlayHead head;
    std::unique_ptr<MainEditor> editor;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kestrova-make-pictures FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (!folder.createDirectory())
    {
        std::cerr << "kestrova-make-pictures: cannot make " << folder.getFullPathName() << "\n";
        return 2;
    }

    try
    {
        Pictures pictures (folder);
        return pictures.makeAll() ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kestrova-make-pictures: " << e.what() << "\n";
        return 1;
    }
}

/*
 * Checks what a host learns from a hosted instance: its description, its buses, its parameters
 * with their texts, and one processed block that should come out as it went in. These tests take
 * the instance from the shared fixture and look parameters up by the plug-in's own string ids,
 * converted to VST3 ones first. The last test uses no instance: it opens the built module with the
 * dynamic loader and looks up its entry points by name. Expected names, orders and texts are
 * spelled out here, so a deliberate change to the plug-in's public face needs the same change in
 * these tables.
 */
#include "HostFixture.h"

#include <dlfcn.h>

namespace kestrova::host
{
namespace
{
using IdentityTest = HostTest;

TEST_F (IdentityTest, HostSeesTheDescriptionOfAMidiEffect)
{
    const auto& description = host->description;

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Kestrova");
    EXPECT_EQ (description.manufacturerName, "The Kestrova contributors");
    EXPECT_EQ (description.category, "Instrument|Fx Instrument Tools");
    // Compared with the build's own version macro, so raising the project version needs no edit
    // here.
    EXPECT_EQ (description.version, KESTROVA_PROJECT_VERSION);
    EXPECT_EQ (description.numInputChannels, 1);
    EXPECT_EQ (description.numOutputChannels, 1);

    auto& plugin = host->plugin();
    EXPECT_EQ (plugin.getName(), "Kestrova");
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());
    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);

    // The pattern slots are the program list.
    ASSERT_EQ (plugin.getNumPrograms(), 8);
    // Names run from "A" to "H": program 3 gives 'A' + 3, which is "D".
    for (int program = 0; program < 8; ++program)
        EXPECT_EQ (plugin.getProgramName (program), juce::String::charToString ((juce::juce_wchar) ('A' + program)));
}

TEST_F (IdentityTest, HostSeesOneMonoInputAndOneMonoOutputBus)
{
    auto& plugin = host->plugin();

    struct BusCase
    {
        bool isInput;
        const char* name;
    };

    for (const auto& bus : { BusCase { true, "Input" }, BusCase { false, "Output" } })
    {
        SCOPED_TRACE (bus.name);
        // The assertion returns from the whole test, so bus 0 is not asked for when the count is
        // wrong, and the output bus is then not checked either.
        ASSERT_EQ (plugin.getBusCount (bus.isInput), 1);

        auto* hostBus = plugin.getBus (bus.isInput, 0);
        ASSERT_NE (hostBus, nullptr);
        EXPECT_EQ (hostBus->getName(), bus.name);
        EXPECT_EQ (hostBus->getCurrentLayout(), juce::AudioChannelSet::mono());
        EXPECT_EQ (hostBus->getDefaultLayout(), juce::AudioChannelSet::mono());
        EXPECT_TRUE (hostBus->isEnabled());
    }

    EXPECT_EQ (plugin.getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 1);
}

TEST_F (IdentityTest, HostSeesTheTwoSwitchesOnByDefaultBesideBypass)
{
    struct ParameterCase
    {
        const char* id;
        const char* name;
        const char* label;
    };

    const ParameterCase cases[] = {
        { "octaves", "Octaves", "Overflow octave transposition" },
        { "usingInputVelocity", "Input velocity", "Use input note velocity" },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.id);
        // A missing id gives a null parameter, and the assertion below ends the test before it is
        // dereferenced.
        auto* parameter = host->findParameter (vst3ParameterId (expected.id));
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        // Values on the host's side are normalised, so 1.0 is a switch that is on; the next line
        // checks that a new instance also starts there.
        EXPECT_EQ (parameter->getDefaultValue(), 1.0f);
        EXPECT_EQ (parameter->getValue(), 1.0f);
        EXPECT_TRUE (parameter->isAutomatable());
        // Two steps, off and on, are what tells a host that this is a switch and not a continuous
        // control.
        EXPECT_EQ (parameter->getNumSteps(), 2);
    }

    auto& plugin = host->plugin();
    auto* bypass = plugin.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    // JUCE's client adds hidden MIDI-controller parameters; a host offers the user only the
    // automatable ones, which are ours, the bypass and the program list's.
    juce::StringArray automatable;
    for (auto* parameter : plugin.getParameters())
        if (parameter->isAutomatable())
            automatable.add (parameter->getName (100));

    // Joining the names checks set and order at once: a parameter added, removed, renamed or moved
    // changes the string and fails here.
    EXPECT_EQ (automatable.joinIntoString (", "), "Octaves, Input velocity, Swing, Swing grid, Gate, Latch, Pattern, Rate, Retrigger, Record, Bypass, Program");
}

// Swing, gate and latch default to playing the pattern as drawn over the keys held; the host shows
// their values as text.
TEST_F (IdentityTest, HostSeesSwingGateAndLatchAtTheirNeutralDefaults)
{
    // The three texts are what the parameter shows at its default, at normalised 0 and at
    // normalised 1. The default need not be an end of the range: "Rate" starts at "1x" between
    // "1/4x" and "4x", and "Swing grid" starts at its highest value.
    struct ParameterCase
    {
        const char* id;
        const char* name;
        juce::String defaultText;
        juce::String lowestText;
        juce::String highestText;
    };

    const ParameterCase cases[] = {
        { "swing", "Swing", "50", "50", "75" },
        { "swingGrid", "Swing grid", "1/16", "1/8", "1/16" },
        { "gate", "Gate", "100", "10", "200" },
        { "latch", "Latch", "Off", "Off", "Transpose" },
        { "patternSlot", "Pattern", "A", "A", "H" },
        { "rate", "Rate", "1x", "1/4x", "4x" },
        { "retrigger", "Retrigger", "Off", "Off", "On the key" },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.id);
        auto* parameter = host->findParameter (vst3ParameterId (expected.id));
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected.defaultText);
        EXPECT_EQ (parameter->getText (0.0f, 100), expected.lowestText);
        EXPECT_EQ (parameter->getText (1.0f, 100), expected.highestText);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST_F (IdentityTest, AudioAndNonNoteMidiPassThroughUnchanged)
{
    const std::vector<juce::uint8> sysexPayload { 0x7d, 0x01, 0x02, 0x03 };

    // Listed in sample order, because the output is compared as a sequence. Samples 0 and 511 are
    // the two ends of the block, where an offset error would show first. None of these is a
    // controller, which would reach the plug-in as a parameter change and not on its own sample.
    const std::vector<std::pair<int, juce::MidiMessage>> messages {
        { 0, juce::MidiMessage::programChange (2, 5) },
        { 17, juce::MidiMessage::aftertouchChange (1, 60, 33) },
        { 100, juce::MidiMessage::createSysExMessage (sysexPayload.data(), (int) sysexPayload.size()) },
        { 511, juce::MidiMessage::programChange (16, 127) },
    };

    juce::MidiBuffer input;
    std::vector<MidiEvent> expected;
    for (const auto& [sample, message] : messages)
    {
        input.addEvent (message, sample);
        expected.push_back (makeEvent (0, sample, message));
    }

    juce::AudioBuffer<float> audio (host->numBufferChannels(), HostedKestrova::blockSize);
    // A sine of peak 0.5, shifted by one radian for each channel, so that silence, a gain change
    // or swapped channels would all differ from the original.
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, std::sin (0.05f * (float) i + (float) channel) * 0.5f);

    // The block is processed in place, so the comparison needs a deep copy taken before the call.
    juce::AudioBuffer<float> original;
    original.makeCopyOf (audio);

    // The transport plays; the new instance's pattern has no notes, so nothing is generated.
    const auto output = host->processBlock (true, input, &audio);

    EXPECT_EQ (output, expected);

    // Samples must be exactly equal, without a tolerance. The assertion stops at the first
    // difference, which keeps a broken block from printing a failure for each sample.
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (channel, i), original.getSample (channel, i))
                << "channel " << channel << ", sample " << i;
}

TEST (ModuleTest, ExportsTheLinuxVst3EntryPoints)
{
    const auto library = kestrovaBundle().getChildFile ("Contents/x86_64-linux/Kestrova.so");
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    // RTLD_NOW resolves the module's undefined functions at load, so a missing one fails here with
    // a message and not at a later call. RTLD_LOCAL keeps the module's symbols from serving other
    // libraries.
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    // dlsym finds exact, unmangled names, so these functions must be exported with C linkage. They
    // are looked up but not called.
    for (const auto* symbol : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (handle, symbol), nullptr) << symbol;

    dlclose (handle);
}
} // namespace
} // namespace kestrova::host

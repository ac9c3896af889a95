// The LV2 bundle's choice parameters as a host sees them: one scale point per choice at its plain
// value inside the range, labelled as the plug-in names the choice, and each scale point, sent
// back by a host, selecting that very choice.
#include "HostFixture.h"

// JUCE's LV2 hosting builds lilv into this binary; its headers come with juce_audio_processors.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <map>

namespace kestrova::host
{
namespace
{
// Every choice and switch of the plug-in, by its name, and where its state block keeps it: the
// attribute, and the text that a missing attribute stands for. Switches are kept as 1 or 0.
struct ChoiceCase
{
    const char* name;
    const char* attribute;
    const char* textWhenMissing;
    bool isSwitch = false;
};

const ChoiceCase choiceCases[] = {
    { "Octaves", "octaves", "", true },
    { "Input velocity", "usingInputVelocity", "", true },
    { "Swing grid", "swingGrid", "1/16" },
    { "Latch", "latch", "Off" },
    { "Pattern", "patternSlot", "A" },
    { "Rate", "rate", "1x" },
    { "Retrigger", "retrigger", "Off" },
    { "Record", nullptr, "" }, // not kept in the state; see below
};

struct ScalePoint
{
    float value;
    juce::String label;
};

struct Lv2Choice
{
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    std::vector<ScalePoint> points; // by value
};

// The bundle's parameters with scale points, by label, as lilv reads the built dsp.ttl.
std::map<juce::String, Lv2Choice> readBundleChoices()
{
    std::map<juce::String, Lv2Choice> choices;
    auto* world = lilv_world_new();

    const auto bundleUri = juce::URL (juce::File (KESTROVA_LV2_BUNDLE)).toString (false) + "/";
    auto* bundle = lilv_new_uri (world, bundleUri.toRawUTF8());
    lilv_world_load_bundle (world, bundle);

    // The plug-in's data, dsp.ttl, is the manifest's rdfs:seeAlso, which lilv reads on demand.
    auto* pluginUri = lilv_new_uri (world, KESTROVA_LV2_URI);
    lilv_world_load_resource (world, pluginUri);
    auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
    auto* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    auto* minimum = lilv_new_uri (world, LV2_CORE__minimum);
    auto* maximum = lilv_new_uri (world, LV2_CORE__maximum);
    auto* defaultValue = lilv_new_uri (world, LV2_CORE__default);
    auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    auto* value = lilv_new_uri (world, LILV_NS_RDF "value");

    const auto floatOf = [&] (const LilvNode* subject, const LilvNode* predicate)
    {
        auto* node = lilv_world_get (world, subject, predicate, nullptr);
        const auto result = node != nullptr && lilv_node_is_float (node) ? lilv_node_as_float (node)
                                                                         : (node != nullptr && lilv_node_is_int (node) ? (float)lilv_node_as_int (node) : -1.0e9f);
        lilv_node_free (node);
        return result;
    };

    auto* parameters = lilv_world_find_nodes (world, pluginUri, writable, nullptr);
    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        auto* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);
        if (lilv_nodes_size (points) > 0)
        {
            auto* name = lilv_world_get (world, parameter, label, nullptr);
            Lv2Choice choice { floatOf (parameter, minimum), floatOf (parameter, maximum), floatOf (parameter, defaultValue), {} };
            LILV_FOREACH (nodes, j, points)
            {
                const auto* point = lilv_nodes_get (points, j);
                auto* pointLabel = lilv_world_get (world, point, label, nullptr);
                choice.points.push_back ({ floatOf (point, value), pointLabel != nullptr ? lilv_node_as_string (pointLabel) : "" });
                lilv_node_free (pointLabel);
            }
            std::sort (choice.points.begin(), choice.points.end(), [] (const auto& a, const auto& b)
                { return a.value < b.value; });
            choices[name != nullptr ? lilv_node_as_string (name) : ""] = choice;
            lilv_node_free (name);
        }
        lilv_nodes_free (points);
    }
    lilv_nodes_free (parameters);

    for (auto* node : { bundle, pluginUri, writable, scalePoint, minimum, maximum, defaultValue, label, value })
        lilv_node_free (node);
    lilv_world_free (world);
    return choices;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The choices' names as the plug-in itself gives them, through the VST3.
juce::StringArray vst3ChoiceTexts (HostedKestrova& vst3, const juce::String& name)
{
    juce::StringArray texts;
    if (auto* parameter = parameterNamed (vst3.plugin(), name))
    {
        const auto steps = parameter->getNumSteps();
        for (int i = 0; i < steps; ++i)
            texts.add (parameter->getText ((float)i / (float)juce::jmax (1, steps - 1), 100));
    }
    return texts;
}

TEST (Lv2Bundle, EveryChoiceHasOneScalePointPerChoiceAtItsPlainValue)
{
    const auto choices = readBundleChoices();
    HostedKestrova vst3;
    ASSERT_TRUE (vst3.isLoaded());

    EXPECT_EQ (choices.size(), std::size (choiceCases)) << "a parameter with scale points that the cases lack, or one without";

    for (const auto& c : choiceCases)
    {
        SCOPED_TRACE (c.name);
        const auto found = choices.find (c.name);
        ASSERT_NE (found, choices.end());
        const auto& choice = found->second;
        const auto texts = vst3ChoiceTexts (vst3, c.name);
        ASSERT_GE (texts.size(), 2);

        // Choice i is the plain value i: the range is 0 to n - 1, the default one of the points.
        ASSERT_EQ ((int)choice.points.size(), texts.size());
        EXPECT_EQ (choice.minimum, 0.0f);
        EXPECT_EQ (choice.maximum, (float)(texts.size() - 1));
        EXPECT_GE (choice.defaultValue, choice.minimum);
        EXPECT_LE (choice.defaultValue, choice.maximum);
        EXPECT_EQ (choice.defaultValue, std::round (choice.defaultValue));

        for (int i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ (choice.points[(size_t)i].value, (float)i) << i;
            EXPECT_EQ (choice.points[(size_t)i].label, texts[i]) << i;
        }
    }
}

// The plug-in's own state block out of the LV2 host's state: JUCE's client keeps it base64-encoded
// in one quoted property of lilv's Turtle text.
std::unique_ptr<juce::XmlElement> savedLv2PluginState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto text = hostState.toString();

    const auto key = text.indexOf ("StateString>");
    const auto open = text.indexOfChar (key, '"');
    const auto close = text.indexOfChar (open + 1, '"');
    if (key < 0 || open < key || close < open)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (text.substring (open + 1, close));
    return juce::parseXML (block.toString());
}

// What the instance's state says a choice is set to.
juce::String textInState (const juce::XmlElement& state, const ChoiceCase& c)
{
    if (!state.hasAttribute (c.attribute))
        return c.textWhenMissing;

    const auto text = state.getStringAttribute (c.attribute);
    if (c.isSwitch)
        return text == "1" ? "On" : (text == "0" ? "Off" : "? " + text);
    return text;
}

// Record is not saved. With it on and the transport rolling, a take runs and the player hears the
// key they press; with it off the key only feeds the figure.
juce::String recordTextByPlaying (juce::AudioPluginInstance& plugin)
{
    TestPlayHead playHead;
    plugin.setPlayHead (&playHead);
    playHead.moveTo (0, true, HostedKestrova::bpm, HostedKestrova::sampleRate);

    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), HostedKestrova::blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    plugin.processBlock (buffer, midi);
    plugin.setPlayHead (nullptr);

    bool passed = false;
    for (const auto metadata : midi)
        passed = passed || metadata.getMessage().isNoteOn();
    return passed ? "On" : "Off";
}

// A host that offers the scale points in a menu sends the chosen point's value; the plug-in then
// holds that choice. Each point of each choice in turn, through JUCE's LV2 hosting, which sends
// the points' values as it reads them from the bundle.
TEST (Lv2Host, EveryChoiceSetByItsScalePointHoldsThatChoice)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KESTROVA_LV2_URI);
    ASSERT_EQ (types.size(), 1);

    for (const auto& c : choiceCases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types.getFirst(), HostedKestrova::sampleRate, HostedKestrova::blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (HostedKestrova::sampleRate, HostedKestrova::blockSize);

        auto* parameter = parameterNamed (*plugin, c.name);
        ASSERT_NE (parameter, nullptr);
        const auto labels = parameter->getAllValueStrings();
        ASSERT_GE (labels.size(), 2);

        // From the last point down, so that every choice is a change.
        for (int i = labels.size(); --i >= 0;)
        {
            SCOPED_TRACE (labels[i]);
            parameter->setValueNotifyingHost (parameter->getValueForText (labels[i]));

            if (c.attribute == nullptr)
            {
                EXPECT_EQ (recordTextByPlaying (*plugin), labels[i]);
                continue;
            }

            // The host hands the value over in the next block.
            juce::AudioBuffer<float> buffer (juce::jmax (1, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), HostedKestrova::blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);

            const auto state = savedLv2PluginState (*plugin);
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (textInState (*state, c), labels[i]);
        }

        plugin->releaseResources();
    }
}
} // namespace
} // namespace kestrova::host

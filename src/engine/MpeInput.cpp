/*
 * Tracks MPE input state: controller messages set the zone layout, expression messages fill a slot
 * per channel, and key presses link keys and channels both ways. Expression is looked up through
 * the key's last channel, so a key must go down before its lookup finds the right slot.
 */
#include "MpeInput.h"

MpeInput::MpeInput()
{
    // Without a configuration message, the lower zone over every channel: manager 1, members 2-16.
    layout.setLowerZone (15);
    channelKeys.fill (-1);
}

bool MpeInput::takeConfiguration (int channel, int controller, int value) noexcept
{
    // The detector keeps state between calls, since an RPN arrives as several controller messages;
    // most calls end here with false.
    juce::MidiRPNMessage rpn;
    if (!detector.parseControllerMessage (channel, controller, value, rpn) || rpn.isNRPN
        || rpn.parameterNumber != juce::MPEMessages::zoneLayoutMessagesRpnNumber || (rpn.channel != 1 && rpn.channel != 16))
        return false;

    // The member count is the data entry's coarse value; one that also sends the fine byte says the same.
    const auto members = juce::jlimit (0, 15, rpn.is14BitValue ? rpn.value >> 7 : rpn.value);
    if (rpn.channel == 1)
        layout.setLowerZone (members);
    else
        layout.setUpperZone (members);

    // Zero members still changes the layout, switching that zone off, but returns false.
    return members > 0;
}

bool MpeInput::isMember (int channel) const noexcept
{
    const auto lower = layout.getLowerZone();
    const auto upper = layout.getUpperZone();
    return (lower.isActive() && lower.isUsingChannelAsMemberChannel (channel))
        || (upper.isActive() && upper.isUsingChannelAsMemberChannel (channel));
}

bool MpeInput::isManager (int channel) const noexcept
{
    return (layout.getLowerZone().isActive() && channel == 1) || (layout.getUpperZone().isActive() && channel == 16);
}

juce::MPEZone MpeInput::outputZoneOfKey (int note) const noexcept
{
    // A key never pressed has channel 0, which is in no zone, so it falls through to the lower
    // zone.
    const auto upper = layout.getUpperZone();
    if (upper.isActive() && upper.isUsingChannelAsMemberChannel (channelOfKey (note)))
        return upper;

    return layout.getLowerZone().isActive() ? layout.getLowerZone() : upper;
}

bool MpeInput::takeExpression (const juce::uint8* data, int size) noexcept
{
    if (size < 2 || data[0] >= 0xf0)
        return false;

    // Channel nibbles 0 to 15 map to slots 1 to 16, so slot 0 is never written and keeps the
    // default expression.
    auto& expression = expressions[(size_t)((data[0] & 0x0f) + 1)];
    switch (data[0] & 0xf0)
    {
    case 0xe0:
        if (size < 3)
            return false;
        // The low seven bits come first: bytes 0x00 and 0x40 give 64 << 7 = 8192, the centre.
        expression.bend = (data[1] & 0x7f) | ((data[2] & 0x7f) << 7);
        return true;
    case 0xd0:
        expression.pressure = data[1] & 0x7f;
        return true;
    case 0xb0:
        if (size < 3 || data[1] != 74)
            return false;
        expression.slide = data[2] & 0x7f;
        return true;
    default:
        return false;
    }
}

void MpeInput::keyDown (int channel, int note) noexcept
{
    channel = juce::jlimit (0, 16, channel);
    keyChannels[(size_t)(note & 0x7f)] = channel;
    channelKeys[(size_t)channel] = note & 0x7f;
}

void MpeInput::keyUp (int channel, int note) noexcept
{
    channel = juce::jlimit (0, 16, channel);
    // A late release must not clear a newer key: with 60 then 64 pressed on one channel, releasing
    // 60 leaves 64 there. keyChannels is left alone, so the released key still finds its
    // expression.
    if (channelKeys[(size_t)channel] == (note & 0x7f))
        channelKeys[(size_t)channel] = -1;
}

int MpeInput::keyOnChannel (int channel) const noexcept
{
    return channel >= 0 && channel <= 16 ? channelKeys[(size_t)channel] : -1;
}

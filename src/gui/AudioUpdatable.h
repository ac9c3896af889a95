#pragma once

// Something in the editor that shows playback state and refreshes itself on the message thread
// after the audio thread has moved on. Never deleted through this interface.
class AudioUpdatable
{
public:
    virtual void audioUpdate() = 0;

protected:
    ~AudioUpdatable() = default;
};

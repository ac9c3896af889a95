#pragma once

// What the note grid and the beat bar ask of the tab that holds them: its scroll and zoom, which
// they share, and a repaint of everything that shows the loop. Never deleted through this
// interface.
class GridHost
{
public:
    virtual void resetView() = 0;
    virtual void scroll (float dx, float dy) = 0;
    virtual void zoom (float dx, float dy) = 0;

    // The loop bounds may have moved: the beat bar beside the grid shows them too.
    virtual void loopChanged() = 0;

protected:
    ~GridHost() = default;
};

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

    // The loop's width and the rows in use fill the view (the F key, the Fit button).
    virtual void fitView() = 0;

    // An edit of the loop has ended (a drag let go, a length typed): the view fits the new loop.
    virtual void loopEdited() = 0;

protected:
    ~GridHost() = default;
};

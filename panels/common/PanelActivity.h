#pragma once

// A screen that can play, measure or monitor. The main component calls stopActivity on
// the screen the user leaves; the screen then ends all of it at once: removes its audio
// callback from the engine's device manager, stops its timer, stops the engine source
// it started and puts its Start or Play buttons back.
class PanelActivity
{
public:
    virtual ~PanelActivity() = default;
    virtual void stopActivity() = 0;
};

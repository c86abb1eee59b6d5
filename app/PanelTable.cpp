/*
 * Lists the screens as constant strings, with the rows of a section standing together, and counts
 * them by walking to the closing null row.
 */
#include "app/PanelTable.h"

// The header declares this array without a size, so code elsewhere cannot use sizeof on it and has
// to stop at the null id. The null row must therefore stay last: a row placed after it would be
// neither counted nor found by such a loop.
const PanelEntry panelTable[] =
{
    { "device",         "Device Settings",     "1. Setup" },
    { "channels",       "Channels",            "1. Setup" },
    { "xover",          "Crossover / EQ",      "1. Setup" },
    { "reflevel",       "Reference Level",     "1. Setup" },
    { "soundmeter",     "Sound Meter",         "2. Level Check" },
    { "pinknoise",      "Pink Noise",          "2. Level Check" },
    { "levelmatch",     "Channel Level Match", "2. Level Check" },
    { "lr_level",       "L/R Level",           "2. Level Check" },
    { "imaging",        "Stereo Image",        "2. Level Check" },
    { "dashpos",        "Dashboard Position",  "2. Level Check" },
    { "channelcenter",  "Channel Center",      "2. Level Check" },
    { "sweep",          "Time Alignment",      "3. Time & Phase" },
    { "xoveralign",     "Crossover Align",     "3. Time & Phase" },
    { "delay_calc",     "Delay Calculator",    "3. Time & Phase" },
    { "scope",          "Oscilloscope",        "3. Time & Phase" },
    { "rta",            "RTA Spectrum",        "4. Response & EQ" },
    { "target",         "Target Curve",        "4. Response & EQ" },
    { "spl",            "SPL / Harman",        "4. Response & EQ" },
    { "channel_target", "Channel Target",      "4. Response & EQ" },
    { "eq_recommend",   "EQ Recommend",        "4. Response & EQ" },
    { "liveeq",         "Live EQ",             "4. Response & EQ" },
    { "waterfall",      "Waterfall / Phase",   "4. Response & EQ" },
    { "spectrogram",    "Spectrogram",         "4. Response & EQ" },
    { "acoustics",      "Room Acoustics",      "4. Response & EQ" },
    { "thd",            "THD / IMD",           "5. Verify" },
    { "distortion",     "Distortion Sweep",    "5. Verify" },
    { "impedance",      "Impedance",           "5. Verify" },
    { "session",        "Save & Report",       "6. Finish" },
    { "manual",         "User Manual",         "Help" },
    { nullptr,          nullptr,               nullptr }
};

// Walks the table on each call, so a new row is counted without any other change. n stops on the
// index of the end row: with the rows above that is 29, and the valid indices are 0 to 28.
int numPanelEntries()
{
    int n = 0;
    while (panelTable[n].id != nullptr)
        ++n;
    return n;
}

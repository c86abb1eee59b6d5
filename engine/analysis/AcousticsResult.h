#pragma once

#include <vector>

// The room-acoustics figures the room-acoustics screen keeps of its latest analysed
// response, as the session stores them. Plain value record.
//
// A figure the screen showed as "--" (the response does not support it) is stored as 0
// for the decay times and the speech index: no measured decay lasts 0 s, and an index of
// exactly 0 needs every band's modulation lost at every modulation frequency down to
// 0.63 Hz, a decay of tens of seconds. The energy ratios can be 0 (C50 of 0 dB), so
// ratiosShown says whether they stand.
struct AcousticsResult
{
    bool valid = false;  // a response of the present measurement has been analysed (a new start or
                         // changed settings begin a new measurement and clear the record)
    float edtMs = 0.0f;  // 0 when the fit is not valid
    float t20Ms = 0.0f;  // 0 when the fit is not valid
    float t30Ms = 0.0f;  // 0 when the fit is not valid
    bool ratiosShown = true; // false: C50, C80, D50 and Ts were not shown (and are 0)
    float c50Db = 0.0f;
    float c80Db = 0.0f;
    float d50Pct = 0.0f;
    float tsMs = 0.0f;
    float sti = 0.0f;    // 0 while not estimated, or not shown
    std::vector<float> bandCentres; // Hz, ascending
    std::vector<float> bandT20Ms;   // per band; 0 where the band's fit is not valid
};

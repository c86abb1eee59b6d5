#pragma once

#include <vector>

// The room-acoustics figures the room-acoustics screen keeps of its latest analysed
// response, as the session stores them. Plain value record.
struct AcousticsResult
{
    bool valid = false;  // at least one response has been analysed; never set back
    float edtMs = 0.0f;  // 0 when the fit is not valid
    float t20Ms = 0.0f;  // 0 when the fit is not valid
    float t30Ms = 0.0f;  // 0 when the fit is not valid
    float c50Db = 0.0f;
    float c80Db = 0.0f;
    float d50Pct = 0.0f;
    float tsMs = 0.0f;
    float sti = 0.0f;    // 0 while not estimated
    std::vector<float> bandCentres; // Hz, ascending
    std::vector<float> bandT20Ms;   // per band; 0 where the band's fit is not valid
};

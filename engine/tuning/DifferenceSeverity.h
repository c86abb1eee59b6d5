#pragma once

// How far a difference (level in dB, delay in ms) is from zero, in the three steps the
// screens colour it by: good below 0.5, warning below 3, bad from 3 on (the size, so
// -0.5 is a warning and 3 is bad). Any thread; no state.
enum class DifferenceSeverity
{
    good,
    warning,
    bad
};

DifferenceSeverity differenceSeverity (double difference) noexcept;

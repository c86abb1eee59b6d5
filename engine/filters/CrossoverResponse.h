#pragma once

#include "engine/filters/PeakingBand.h"

// Magnitude responses of the analog prototypes behind the crossover and parametric-EQ
// designer's chart, in dB, as sums of one term per filter section. The sections and their
// Qs are those crossoverSectionQ gives the engine's own filters (CrossoverDesign.h): a
// cascade of second-order sections all at the corner, plus one first-order section when
// the order is odd. The engine's filters are the digital (bilinear) versions of the same
// sections, so the two agree closely well below the Nyquist frequency.
//
// Families: 0 Linkwitz-Riley (every section Q 0.70710677, at every order), 1 Butterworth,
// any other code Bessel. Order = slope / 6, clamped to 1..8 as the engine does: a slope
// below 12 gives one first-order section, 20 dB/oct behaves as 18.
//
// All functions are pure single-precision arithmetic, safe on any thread. Frequencies are
// in Hz. A corner that is not above 0 (or NaN) means no filter: 0 dB everywhere.

// Second-order low-pass / high-pass section of quality q at corner fc.
float lowPass2Db (float f, float fc, float q) noexcept;
float highPass2Db (float f, float fc, float q) noexcept;

// First-order low-pass / high-pass section at corner fc.
float lowPass1Db (float f, float fc) noexcept;
float highPass1Db (float f, float fc) noexcept;

// Whole low-pass / high-pass cascade of the given slope (dB/oct) and family.
float lowPassResponseDb (float f, float fc, int slope, int family) noexcept;
float highPassResponseDb (float f, float fc, int slope, int family) noexcept;

// Peaking section: gainDb at the centre, tending to 0 dB far from it, symmetric in log
// frequency. A band whose centre is not above 0 contributes 0 dB; its Q is limited below
// to 0.05 as the engine designs it.
float peakingResponseDb (float f, const PeakingBand& band) noexcept;

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A driver's pass band in one measured response: where its filters let it play, and its
// level there. Every adviser that proposes or applies equalisation (the EQ
// recommendation, the live equaliser's automatic EQ, the channel target's corrections and
// the guided steps that score them) and the reports take the band and its level from here
// and follow the one allowance below, so that one measurement gets one band and one verdict.
//
// Each end of the band has its own source: the filter the installer designed for the
// channel, when the program holds one; else the edge read off the measured response; else
// the usual band of the driver's kind, which is then only assumed. An end none of them
// gives is open (no edge there).
//
// Reading the response (read, make): one small model of the driver is fitted to the
// response, smoothed to fitSmoothingOct on a grid of gridPerOct points an octave over the
// measurement's own range (Range; bins that are not a number are left out; where fewer than
// six bins fall within the smoothing, coarse bins low down, the level is interpolated at the
// point itself, so that a steep slope is not read off a bin a tenth of an octave away):
//   level + tilt (dB per octave about the middle of the range)
//         + a low shelf and a high shelf (first order: gain and corner)
//         + one peak (a peaking bell: centre, gain and Q; a deviation, not a shape of the
//           band: a treble peak is neither a shelf nor a filter's skirt)
//         + a high-pass and a low-pass filter (Butterworth first to eighth order or
//           Linkwitz-Riley second to eighth, analogue or bilinear at the measurement's
//           rate, and a corner; or none)
//   over a noise floor (a level the response cannot fall under: powers add).
// The fit is least squares with a soft tail (large misses, as peaks, nulls and a
// reflection's comb make, count less than their square), on a log-frequency scale. The
// discrete choices (which terms, which filter shape) are enumerated, the continuous ones
// (level, tilt, corners, gains, floor) optimised (NLopt's BOBYQA, within bounds). The
// simplest model wins: a term is added only where it lowers the residual by a clear
// amount (earnRelative and earnDb; a filter or the peak twice that), and none once the
// residual is within fitToleranceDb (where the growth stalls with no high-pass, a rising
// bass shelf and a high-pass under it, which cancel in part, are tried together). A
// treble shelf gives way to a peak clear of the
// filters that fits at least as well: a shelf is kept only where it is the better fit.
// With the installer's crossover held (make, designed filters) the filters are fixed to
// it and only the in-band terms are fitted.
//
// The edges are the fitted filters' corners (a Butterworth's or first-order filter's
// -3 dB point, a Linkwitz-Riley's -6 dB point). A corner the fit cannot pin is stated as
// not read, with the reason (UnreadReason): outside the range measured, hidden in the
// noise floor, or not pinned (moving it by pinOct and fitting the rest again raises the
// summed squares by less than pinRatio times the square of what the model leaves at a point,
// at least pinFloorDb: a slope a comb or cabin modes bend as much as the corner moves it). A high-pass corner
// below subsonicHz is no edge. Shelves, tilt and what the model leaves are deviations
// inside the band (deficits to boost within the allowance, excesses to cut), never edges.
// The band's level is the model's level: the plateau between the shelves (a step below
// 1 kHz is a bass-side shelf, the level above it; one above 1 kHz a treble-side shelf, the
// level below it), the tilt taken at its middle, so that neither a shelf (cabin gain, a
// baffle step, a horn's rise, a roll-off) nor a peak nor a floor sets it. A band narrower than minBandOct between two edges
// is no pass band (a peak standing over a floor): not valid, its edges still stated.
//
// The allowance (mayBoost): a deficit may be boosted only inside the band, at least
// boostInsideEdgeOct inside each edge, and where the smoothed response lies no more than
// unfillableDeficitDb under the band's level, or under the model's shelves and tilt where they
// lie lower (they are deficits of the band itself) (a deficit no boost within the limit fills is
// left alone). Beyond an edge the driver falls away at its own filter: a boost there only
// spends excursion and amplifier power.
//
// Responses are dB per linear bin, bin i at i * binHz. Pure functions, any thread. A fit
// takes tens of milliseconds; a stored measurement, read again and again by the screens,
// the guided steps and the reports, is read once where it is made or loaded, off the
// message thread (keep), and every later read of the same curve takes that reading.
namespace PassBand
{
    enum class Source
    {
        none,     // no edge at this end
        designed, // the crossover the installer designed for the channel
        measured, // read off the measured response
        assumed   // the usual band of the driver's kind
    };

    // Filter families, numbered as the crossover designer numbers them.
    enum FilterType : int
    {
        linkwitzRiley = 0,
        butterworth = 1
    };

    // Why an edge was not read (Edge::unread).
    enum class UnreadReason
    {
        none,
        outsideRange, // the fitted corner lies beyond the range measured
        inFloor,      // the filter's slope lies in the noise floor from its corner on
        notPinned     // the fit does not pin the corner (moving it costs the fit too little)
    };

    // A short English name of the reason ("outside the range", "in the noise floor",
    // "not pinned"), for logs and tests.
    const char* reasonName (UnreadReason reason) noexcept;

    struct Edge
    {
        double hz = 0.0;      // the corner; 0 when there is no edge at this end
        Source source = Source::none;
        int slope = 24;       // dB per octave
        int type = linkwitzRiley;
        double dropHz = 0.0;  // measured edges: where the model drops edgeDropDb under the level;
                              // edges not read: where the band ends (the best corner the fit found)
        double reachHz = 0.0; // edges not read: as dropHz
        float fitRmsDb = 0.0f; // measured edges: how far the curve strays from the model (RMS of what is left)
        float fitLevelDb = 0.0f; // measured edges: the model's level
        bool unread = false;   // the model has a filter here, but the fit does not pin its corner:
                               // no corner is stated (hz 0), and no boost goes beyond dropHz
        UnreadReason reason = UnreadReason::none; // why, for an edge not read
        bool warped = false;   // measured edges: the filter fitted best as bilinear at the measurement's rate
        bool exists() const noexcept { return hz > 0.0; }
        // Where the band ends at this edge: the corner, or for an edge not read the drop;
        // 0 when the band is open here.
        double boundHz() const noexcept { return hz > 0.0 ? hz : (unread ? dropHz : 0.0); }
    };

    // A filter known beforehand (designed or usual): its corner (0 = none), slope and family.
    struct Filter
    {
        double hz = 0.0;
        int slope = 24;
        int type = linkwitzRiley;
    };

    // A first-order shelf: half its gain at hz; no shelf at gain 0.
    struct Shelf
    {
        double hz = 0.0;
        double gainDb = 0.0;
        bool exists() const noexcept { return gainDb != 0.0 && hz > 0.0; }
    };

    // A treble peak inside the band (the analogue peaking bell): a deviation the model
    // leaves, read so that it sets neither the level nor the band's edges.
    struct Peak
    {
        double hz = 0.0, gainDb = 0.0, q = 1.0;
        bool exists() const noexcept { return gainDb != 0.0 && hz > 0.0; }
    };

    // The driver's model as fitted (see read). Frequencies in Hz.
    struct Model
    {
        double levelDb = 0.0;      // the level term (at pivotHz, with no shelf)
        double tiltDbPerOct = 0.0; // about pivotHz
        double pivotHz = 1000.0;
        Shelf lowShelf, highShelf;
        Peak peak;                 // not part of the in-band shape (modelDb): a deviation
        double floorDb = -1.0e9;   // the noise floor; far under everything when none
        bool hasFloor = false;
        double rmsDb = 0.0;        // what the model leaves (RMS over the grid, dB)
        int terms = 0;             // in-band terms and filters the fit took
    };

    struct Band
    {
        bool valid = false;       // false: the response could not be read (too short, not a number),
                                  // or the band between two edges is narrower than minBandOct
        Edge low, high;
        float levelDb = 0.0f;     // the model's level (see read)
        Model model;              // the model fitted (no terms when the response was not read)
        double fromHz = 20.0;     // the stretch the response was read over
        double toHz = 20000.0;

        // Between the edges' bounds (an open end reaches as far as the response was read).
        bool contains (double hz) const noexcept;
    };

    constexpr int gridPerOct = 12;
    constexpr float smoothingOct = 1.0f / 3.0f;   // the allowance's smoothing (smoothedDb)
    constexpr float fitSmoothingOct = 1.0f / 6.0f;
    constexpr float edgeDropDb = 3.0f;
    constexpr double fitToleranceDb = 0.25;
    constexpr double earnRelative = 0.15;
    constexpr double earnDb = 0.1;
    constexpr double earnStructureDb = 1.0;
    constexpr double pinOct = 1.0 / 6.0;
    constexpr double pinRatio = 30.0;
    constexpr double pinFloorDb = 0.1;
    constexpr double subsonicHz = 22.0;
    constexpr double minBandOct = 1.0;
    constexpr float unfillableDeficitDb = 12.0f;
    constexpr double boostInsideEdgeOct = 1.0 / 6.0;
    constexpr double skirtDb = 1.0; // a filter's skirt: from its corner out to where it is within this of its pass band

    // The measurement's own range: the stretch its signal measures cleanly (a sweep's band
    // less its own edges, sweepCleanLowHz / sweepCleanHighHz; the stretch an analyser's
    // reference excites). The model is fitted over it, bins beyond it left out: the
    // measuring signal's own roll-off is no filter of the driver's. Every caller states it.
    struct Range
    {
        double lowHz = 20.0;
        double highHz = 20000.0;
    };

    // The band as the measured response alone shows it (edges measured, not read or none),
    // read over the measurement's own range.
    Band read (const std::vector<float>& responseDb, double binHz, const Range& range);

    // Reads a response that will be read again (a stored measurement) and keeps the reading:
    // every later read of a curve of the same values over the same range and bins (read,
    // levelOf, make without a designed filter), on any thread, takes it instead of fitting
    // again. Meant for a worker where a measurement is made or loaded. The last
    // keptReadings are kept (the one last kept or taken goes last); a response that cannot
    // be read is kept as such. Thread-safe: the table is locked only to look up or add.
    void keep (const std::vector<float>& responseDb, double binHz, const Range& range);
    constexpr size_t keptReadings = 256;

    // keep for a live measurement, read off the message thread just before the message
    // thread judges it: kept in a table of its own of the last passingReadings, so that
    // a live stream of them never pushes out the stored measurements' readings.
    void keepPassing (const std::vector<float>& responseDb, double binHz, const Range& range);
    constexpr size_t passingReadings = 16;

    // How many fits (reads that took no kept reading, keep, make's own reads) the calling
    // thread has run so far: a screen's tests check with it that the message thread fits none.
    std::uint64_t fitsOnThisThread() noexcept;

    // The pass-band level of a driver's measured magnitude (n bins from 0 Hz to
    // sampleRate / 2, measured over range): the level of the band read off it (read), in the units of
    // magnitudeDb. The level two drivers of different kinds are compared by when their
    // gains are matched (the reports and the guided level step), so that neither their
    // filters' skirts, nor a shelf, a peak or a floor sets it. False, and nothing written,
    // for a response that cannot be read (fewer than 16 bins, a sample rate that is not
    // positive, too few finite bins).
    bool levelOf (const std::vector<float>& magnitudeDb, double sampleRate, const Range& range, float& levelDb);

    // A recording's level over its pass band: the level it was recorded at (recordedDb)
    // plus levelOf its magnitude. False, and nothing written, when the recorded level is
    // unknown or not finite, or the magnitude cannot be read.
    bool recordedLevelOf (std::optional<float> recordedDb, const std::vector<float>& magnitudeDb, double sampleRate,
                          const Range& range, float& levelDb);

    // The model's response at hz, with its filters (withFilters) or without (the in-band
    // shape: level, tilt and shelves), without the floor. 0 for a band with no model.
    double modelDb (const Band& band, double hz, bool withFilters = true);

    // The level of one end's filter at hz (dB; 0 where the end has no edge). A measured edge
    // is the shape the model fitted (a Linkwitz-Riley of slope 6n: two Butterworths of order
    // n/2); a designed or assumed one is the crossover as the program designs it
    // (highPassResponseDb / lowPassResponseDb: Linkwitz-Riley sections of Q 0.7071). The
    // two differ at 12 and 48 dB an octave: a skirt or a shape is always asked of the
    // filter the edge stands for.
    double edgeDb (const Edge& edge, double hz, bool highPass);

    // Where an edge's filter skirt ends: from the corner outward (down for a high-pass, up
    // for a low-pass) to where edgeDb is within withinDb of the pass band, to 1/48 octave,
    // and for a measured edge boostInsideEdgeOct further in (its corner and shape are read
    // to about that). 0 for an end with no corner. No boost goes into a skirt: it would fill the
    // crossover's roll-off and move the crossover.
    double skirtEndHz (const Edge& edge, bool highPass, double withinDb = skirtDb);

    // What the program knows of the channel beforehand.
    struct Known
    {
        Filter designedLow, designedHigh; // the crossover designed for the channel
        Filter usualLow, usualHigh;       // the usual band of the driver's kind
        Range range;                      // the measurement's own range
    };

    // The band of one measured response: each end from the designed filter (the model
    // then fitted with that filter fixed), else the measured edge (or the edge read as not
    // read, which bounds the band at its corner's best guess), else the usual band
    // (assumed); the level the model's.
    // Not valid when the response cannot be read; with no response at all (empty) the
    // band holds the known edges only.
    Band make (const std::vector<float>& responseDb, double binHz, const Known& known);

    // The response smoothed as the band is read, at hz (not a number outside the bins).
    float smoothedDb (const std::vector<float>& responseDb, double binHz, double hz);

    // Whether a deficit at hz may be boosted (see above). A band that is not valid lets
    // nothing be boosted.
    bool mayBoost (const Band& band, const std::vector<float>& responseDb, double binHz, double hz);

    // Whether hz lies at least boostInsideEdgeOct inside both edges.
    bool insideEdges (const Band& band, double hz) noexcept;
}

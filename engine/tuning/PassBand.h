#pragma once

#include <vector>

// A driver's pass band in one measured response: where its filters let it play, and its
// level there. Every adviser that proposes or applies equalisation (the EQ
// recommendation, the live equaliser's automatic EQ, the channel target's corrections and
// the guided steps that score them) takes the band from here and follows the one
// allowance below, so that one measurement gets one band and one verdict.
//
// Each end of the band has its own source: the filter the installer designed for the
// channel, when the program holds one; else the edge read off the measured response; else
// the usual band of the driver's kind, which is then only assumed. An end none of them
// gives is open (no edge there).
//
// Reading the response (read): the response smoothed to smoothingOct on a grid of
// gridPerOct points an octave from 20 Hz to 20 kHz (or the top the bins reach). The level
// is the median of what lies within coreBelowDb of the loudest point, then of the band
// between the edges found, so a narrow peak, a noise floor far below and the skirts do not
// set it (a core narrower than coreMinOct is a peak standing on the response, not a band:
// the first level is then the median of all of it). An edge is where the curve, going outward, drops under the level less
// edgeDropDb and stays under it (never back within edgeReturnDb over the two octaves
// beyond), lies at least edgeFallDb under the level an octave beyond and goes on falling
// (keptFallDb over the next octave), lies in the floor there (floorDb under the level) or
// lies an octave or two beyond deeper than a boost fills (unfillableDeficitDb; a null
// there may let the curve climb back a little).
// Cabin modes on a slope and a gentle second-order slope are therefore still edges; a step
// down to a level stretch (a bass shelf) is a deficit inside the band, and the skirts of a
// peak or a null are no edges. The corner is that of the filter shape (Butterworth first
// to eighth order, Linkwitz-Riley second to eighth) that fits the curve best from an
// octave inside to two octaves beyond, points in the floor left out: a Butterworth's or
// first-order filter's -3 dB point, a Linkwitz-Riley's -6 dB point. The fit reaches
// two octaves inside with the level free and the other end's filter in the model.
// Where the curve strays from the best shape by more than unreadFitRmsDb (RMS), the edge is
// stated as not read (Edge::unread): the curve falls away there, but not as a filter does.
// A gentle shape (18 dB per octave or less) is stated only where the curve pins its corner,
// which a reflection's comb near the edge does not (the corner and the level trade): no
// null beyond the edge, and the same corner, within an eighth of an octave, when only one
// octave inside or beyond the drop is fitted; else the edge is not read either.
//
// An edge not read still ends the band. An end where no drop qualifies (a reflection's
// null beside the edge takes the curve under the drop line, and the comb's next lobe climbs
// back over it) is such an edge when the curve's last octave lies deeper under the level
// than a boost fills, or when the curve keeps falling as a filter's slope does to the end of
// the usable range (inside the measurement's own roll-off below 25 Hz and above 19 kHz:
// about 3.5 dB over the last octave and a half, and still about 1 dB over the last half
// octave, at least edgeFallDb under the level; a bass shelf flattens out there); its drop
// is where the curve last reaches the drop line. Where the drop is the
// flank of a null inside the band (the curve climbs back out of it to a lobe that then falls
// away as a filter does), the band reaches past the null to where the curve drops
// edgeDropDb under the lobe; the level is taken out to there (Edge::reachHz). Where the
// curve beyond the drop falls gently (gentleSlope or less over the second octave), the
// corner may lie well inside the drop (a comb's lobe lifting a first-order slope, or the
// slope pulling a short band's median down): the band ends at the top of the lobe it falls
// from, or where it falls edgeDropDb under that top, never beyond the drop.
//
// The allowance (mayBoost): a deficit may be boosted only inside the band, at least
// boostInsideEdgeOct inside each edge, and where the smoothed response lies no more than
// unfillableDeficitDb under the band's level (a deficit no boost within the limit fills is
// left alone). Beyond an edge the driver falls away at its own filter: a boost there only
// spends excursion and amplifier power.
//
// Responses are dB per linear bin, bin i at i * binHz. Pure functions, any thread.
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

    struct Edge
    {
        double hz = 0.0;      // the corner; 0 when there is no edge at this end
        Source source = Source::none;
        int slope = 24;       // dB per octave
        int type = linkwitzRiley;
        double dropHz = 0.0;  // measured edges: where the smoothed curve drops under the level less edgeDropDb;
                              // edges not read: where the band ends (see read)
        double reachHz = 0.0; // edges not read: where the curve last holds the band's level, past a null
                              // beside the edge; the level of the band is taken out to here
        float fitRmsDb = 0.0f; // measured edges: how far the curve strays from the filter shape fitted
        float fitLevelDb = 0.0f; // measured edges: the level of the filter shape fitted
        bool unread = false;   // the curve falls away at dropHz, but no filter shape follows it
                               // within unreadFitRmsDb: no corner is stated (hz 0), and no
                               // boost goes beyond the drop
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

    struct Band
    {
        bool valid = false;       // false: the response could not be read (too short, not a number)
        Edge low, high;
        float levelDb = 0.0f;     // median of the smoothed response between the edges (an edge not
                                  // read: out to its reachHz)
        double fromHz = 20.0;     // the stretch the response was read over
        double toHz = 20000.0;

        // Between the edges' bounds (an open end reaches as far as the response was read).
        bool contains (double hz) const noexcept;
    };

    constexpr int gridPerOct = 24;
    constexpr float smoothingOct = 1.0f / 3.0f;
    constexpr float coreBelowDb = 12.0f;
    constexpr float coreMinOct = 1.0f;
    constexpr float edgeDropDb = 3.0f;
    constexpr float edgeReturnDb = 1.0f;
    constexpr float edgeFallDb = 6.0f;
    constexpr float keptFallDb = 3.0f;
    constexpr float floorDb = 30.0f;
    constexpr float unreadFitRmsDb = 1.5f;
    constexpr float unfillableDeficitDb = 12.0f;
    constexpr double boostInsideEdgeOct = 1.0 / 6.0;

    // The band as the measured response alone shows it (edges measured or none).
    Band read (const std::vector<float>& responseDb, double binHz);

    // What the program knows of the channel beforehand.
    struct Known
    {
        Filter designedLow, designedHigh; // the crossover designed for the channel
        Filter usualLow, usualHigh;       // the usual band of the driver's kind
    };

    // The band of one measured response: each end from the designed filter, else the
    // measured edge (or the edge read as not read, which bounds the band at its drop),
    // else the usual band (assumed); the level the median over the band.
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

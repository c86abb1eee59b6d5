#include "engine/tuning/ChannelTargetScoring.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace ChannelTargetScoring
{
    namespace
    {
        constexpr float thirdOctaveStep = 1.259921f; // 2^(1/3), as the evaluation insets its range
        constexpr int matchPoints = 49;
        constexpr int gatePoints = 25;
        constexpr int noiseFloorPoints = 13;
        constexpr std::uint32_t noRowColour = 0xff64d2ff;

        juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

        // A level in dB as the texts print it: one decimal.
        juce::String decibels (float x) { return juce::String (x, 1); }

        // The gate judges the signal-to-noise ratio as printed, so that a ratio shown as
        // "12.0" is never called too small for the 12 dB it needs.
        bool belowMinimumSnr (float snrDb) { return std::round (snrDb * 10.0f) < minimumSnrDb * 10.0f; }

        // A curve too short to resolve a band is no measurement.
        bool usable (const std::vector<float>& curve) { return curve.size() >= minimumBins; }

        const Measured* lastMeasured (const State& state, const juce::String& id)
        {
            const Measured* found = nullptr;
            for (const auto& m : state.measured)
                if (m.id == id && usable (m.magDb))
                    found = &m;
            return found;
        }

        const ChannelRow* rowOf (const State& state, const juce::String& id)
        {
            for (const auto& row : state.rows)
                if (row.id == id)
                    return &row;
            return nullptr;
        }

        // The range the evaluation judges for a band (a third of an octave inside each
        // corner, within 20 Hz .. 20 kHz); false when it is narrower than an octave.
        bool scoredRange (const ChannelTarget::Band& band, float& low, float& high)
        {
            low = juce::jlimit (20.0f, 20000.0f, band.hpHz > 0.0f ? band.hpHz * thirdOctaveStep : 20.0f);
            high = juce::jlimit (20.0f, 20000.0f, band.lpHz > 0.0f ? band.lpHz / thirdOctaveStep : 20000.0f);
            return high >= 2.0f * low;
        }

        // A measured curve carries the level it was played at (dBFS of a live spectrum, or a
        // sweep's reference): one offset moves its sixth-octave level over the scored range
        // onto the target's, so that the score judges the shape. The level is the mean of
        // the differences near their mean, not of all: a deep dip or a tall peak over part
        // of the range would otherwise move the whole curve, and the flat rest would be
        // advised cuts or boosts it does not need.
        // 0 when there is no range to match over.
        float levelOffset (const std::vector<float>& curveDb, double sampleRate, const std::vector<float>& targetFreqs,
                           const std::vector<float>& targetDb, const ChannelTarget::Band& band)
        {
            float low = 0.0f, high = 0.0f;
            if (curveDb.empty() || ! (sampleRate > 0.0) || ! scoredRange (band, low, high))
                return 0.0f;

            const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (curveDb.size() - 1, 1);
            std::vector<float> differences;
            for (int i = 0; i < matchPoints; ++i)
            {
                const auto f = (float) (low * std::pow ((double) high / low, (double) i / (matchPoints - 1)));
                const float d = interpolateCurve (targetFreqs, targetDb, f) - bandAverage (curveDb, binHz, f, 1.0f / 6.0f);
                if (std::isfinite (d))
                    differences.push_back (d);
            }
            if (differences.empty())
                return 0.0f;
            // The mean, then (three times) the mean of the differences within nearDb of it: what
            // lies far off over part of the range (a deep dip, a tall peak) is left out,
            // while the rest is averaged as steadily as a plain mean from one live spectrum
            // to the next (a median jumps between the bands that wander).
            constexpr float nearDb = 3.0f;
            double sum = 0.0;
            for (const float d : differences)
                sum += (double) d;
            auto mean = (float) (sum / (double) differences.size());
            int count = 0;
            for (int pass = 0; pass < 3; ++pass)
            {
                sum = 0.0;
                count = 0;
                for (const float d : differences)
                    if (std::abs (d - mean) <= nearDb)
                    {
                        sum += (double) d;
                        ++count;
                    }
                if (count > 0)
                    mean = (float) (sum / (double) count);
            }
            const auto offset = mean;
            return std::isfinite (offset) ? offset : 0.0f;
        }

        // Mean of the third-octave levels of signal and of signal less noise at `points`
        // log-spaced frequencies from low to high.
        void meanLevels (const std::vector<float>& signalDb, const std::vector<float>& noiseDb, double sampleRate,
                         float low, float high, int points, float& signalMean, float& snrMean)
        {
            const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (signalDb.size() - 1, 1);
            double s = 0.0, d = 0.0;
            for (int i = 0; i < points; ++i)
            {
                const auto f = (float) (low * std::pow ((double) high / low, (double) i / (points - 1)));
                const float si = bandAverage (signalDb, binHz, f, 1.0f / 3.0f);
                const float ni = bandAverage (noiseDb, binHz, f, 1.0f / 3.0f);
                s += si;
                d += si - ni;
            }
            signalMean = (float) (s / points);
            snrMean = (float) (d / points);
        }

        juce::String sourceText (BandSource source)
        {
            switch (source)
            {
                case BandSource::crossover: return utf8 ("크로스오버 설정 기준");
                case BandSource::measured:  return utf8 ("측정에서 읽은 대역");
                case BandSource::byDriver:  break;
            }
            return utf8 ("기본값 기준");
        }

        juce::String curveText (Curve curve)
        {
            switch (curve)
            {
                case Curve::live:         return utf8 ("핑크노이즈 실시간");
                case Curve::summedSweeps: return utf8 ("스윕 합산(추정)");
                case Curve::sweep:
                case Curve::none:         break;
            }
            return utf8 ("스윕 측정값");
        }

        // Two reads of a live curve's band agree when each end has the same source and
        // bound (the corner, or the drop of an edge not read) within PassBand::boostInsideEdgeOct.
        bool alike (const PassBand::Band& a, const PassBand::Band& b)
        {
            auto near = [] (const PassBand::Edge& x, const PassBand::Edge& y)
            {
                if (x.source != y.source || x.unread != y.unread)
                    return false;
                const double u = x.boundHz(), v = y.boundHz();
                if (u <= 0.0 || v <= 0.0)
                    return u <= 0.0 && v <= 0.0;
                return std::abs (std::log2 (u / v)) <= PassBand::boostInsideEdgeOct;
            };
            return near (a.low, b.low) && near (a.high, b.high);
        }

        // Where a band read from a curve came from as a whole: byDriver when an end is the
        // usual one of the driver's kind, else measured.
        BandSource sourceOfRead (const PassBand::Band& band)
        {
            const bool assumed = band.low.source == PassBand::Source::assumed
                                 || band.high.source == PassBand::Source::assumed;
            return assumed ? BandSource::byDriver : BandSource::measured;
        }

        double binHzOf (const std::vector<float>& curveDb, double sampleRate)
        {
            return sampleRate * 0.5 / (double) std::max<size_t> (curveDb.size() - 1, 1);
        }

        // One end of the band as the information line shows it, with where it comes from:
        // "HP 80Hz (크로스오버 설정)", "HP 150Hz (측정)", "HP 약 98Hz (읽지 못함)" (the bound of an
        // edge not read), "LP 3.00kHz (기본값)" (the driver kind's usual edge), or "HP 없음".
        juce::String edgeText (const char* name, const PassBand::Edge& edge, float hz)
        {
            if (edge.unread && ! edge.exists() && hz > 0.0f)
                return juce::String (name) + utf8 (" 약 ") + formatFrequency (hz) + utf8 ("Hz (읽지 못함)");
            if (! (hz > 0.0f))
                return juce::String (name) + utf8 (" 없음");
            auto text = juce::String (name) + " " + formatFrequency (hz) + "Hz";
            switch (edge.source)
            {
                case PassBand::Source::designed: text << utf8 (" (크로스오버 설정)"); break;
                case PassBand::Source::measured: text << utf8 (" (측정)"); break;
                case PassBand::Source::assumed:  text << utf8 (" (기본값)"); break;
                case PassBand::Source::none:     break;
            }
            return text;
        }

        // Whether a live curve is known well enough around the edges of a band read from
        // it to place them within a sixth of an octave: a level known to within u dB moves
        // where a filter's 12 dB/octave fall is found by u / 12 octaves. The reader smooths
        // to a third of an octave and fits the shape over the bands around the edge, so
        // the edge's level is known as the mean of the third-octave bands within a third of
        // an octave of it: their RMS uncertainty (99 % interval) over the square root of
        // their count within edgeKnownDb. A curve without frame statistics is known.
        bool edgesKnown (const PassBand::Band& band, const std::vector<float>& uncertaintyDb)
        {
            constexpr float edgeKnownDb = 2.0f;
            const auto& centres = thirdOctaveCentres();
            if (uncertaintyDb.size() != centres.size())
                return true;
            for (const auto* e : { &band.low, &band.high })
            {
                const auto edge = (float) e->boundHz();
                if (e->source != PassBand::Source::measured && ! e->unread)
                    continue;
                double sumSq = 0.0;
                int count = 0;
                for (size_t j = 0; j < centres.size(); ++j)
                    if (std::abs (std::log2 (centres[j] / edge)) <= 1.0f / 3.0f)
                    {
                        sumSq += (double) uncertaintyDb[j] * (double) uncertaintyDb[j];
                        ++count;
                    }
                if (count > 0 && ! (std::sqrt (sumSq / count) / std::sqrt ((double) count) <= edgeKnownDb))
                    return false;
            }
            return true;
        }
    }

    //==============================================================================
    juce::String selectionKey (const std::set<juce::String>& selected)
    {
        juce::StringArray ids;
        for (const auto& id : selected)
            ids.add (id);
        return ids.joinIntoString ("+");
    }

    juce::String selectionLabel (const std::vector<ChannelRow>& rows, const std::set<juce::String>& selected)
    {
        if (selected.empty())
            return {};

        if (selected.size() == 1)
            for (const auto& row : rows)
                if (row.id == *selected.begin())
                    return row.name;

        juce::String label;
        int count = 0;
        for (const auto& row : rows)
        {
            if (selected.count (row.id) == 0)
                continue;
            if (count == 0)
                label = row.name;
            else if (count == 1)
                label << " + " << row.name;
            ++count;
        }
        if (count > 2)
            label << utf8 (" 외 ") << juce::String (count - 2) << utf8 ("개");
        return label;
    }

    juce::String formatFrequency (float hz)
    {
        if (! std::isfinite (hz))
            return "-";
        if (hz >= 1000.0f)
            return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + "k";
        return juce::String ((long long) std::round (hz));
    }

    int shownScore (float score)
    {
        return std::isfinite (score) ? (int) std::round (juce::jlimit (-1.0e6f, 1.0e6f, score)) : 0;
    }

    std::uint32_t scoreColour (float score)
    {
        if (score >= scoreGoodFrom)
            return 0xff30d158;
        if (score >= scoreFairFrom)
            return 0xffffd60a;
        return 0xffff453a;
    }

    PassBand::Band passBandFor (const State& state, const juce::String& id, BandSource& source,
                                const std::vector<float>* curveDb, double sampleRate, bool* readOffCurve)
    {
        if (readOffCurve != nullptr)
            *readOffCurve = false;
        ChannelTarget::Band designed;
        if (state.getBand && state.getBand (id, designed))
        {
            source = BandSource::crossover;
            return PassBand::make ({}, 0.0, ChannelTarget::designedKnown (designed));
        }

        const auto known = ChannelTarget::usualKnown (id);
        // A sweep is a stored measurement, read at every rescoring of the unit line: its
        // reading is kept (PassBand::keep; the screen that made or loaded it kept it first,
        // off the message thread), so that it is fitted once.
        auto readFrom = [&] (const std::vector<float>& curve, double fs, bool stored, PassBand::Band& band)
        {
            if (! usable (curve) || ! (fs > 0.0))
                return false;
            if (stored)
                PassBand::keep (curve, binHzOf (curve, fs), known.range);
            band = PassBand::make (curve, binHzOf (curve, fs), known);
            return band.valid;
        };
        PassBand::Band band;
        const auto* sweep = lastMeasured (state, id);
        const bool curveIsSweep = sweep != nullptr && curveDb == &sweep->magDb.get();
        if (curveDb != nullptr && readFrom (*curveDb, sampleRate, curveIsSweep, band))
        {
            if (readOffCurve != nullptr)
                *readOffCurve = true;
            source = sourceOfRead (band);
            return band;
        }
        if (sweep != nullptr && readFrom (sweep->magDb.get(), sweep->sampleRate, true, band))
        {
            source = sourceOfRead (band);
            return band;
        }

        source = BandSource::byDriver;
        return PassBand::make ({}, 0.0, known);
    }

    ChannelTarget::Band bandFor (const State& state, const juce::String& id, BandSource& source,
                                 const std::vector<float>* curveDb, double sampleRate)
    {
        return ChannelTarget::bandOf (passBandFor (state, id, source, curveDb, sampleRate));
    }

    std::vector<float> responseFromPinkSpectrum (const std::vector<float>& spectrumDb, double sampleRate)
    {
        std::vector<float> out (spectrumDb);
        if (out.size() < 2 || ! (sampleRate > 0.0))
            return out;

        const double binHz = sampleRate * 0.5 / (double) (out.size() - 1);
        for (size_t k = 1; k < out.size(); ++k)
            out[k] += (float) (10.0 * std::log10 ((double) k * binHz / 1000.0));
        out[0] = out[1];
        return out;
    }

    float noiseFloorDb (const std::vector<float>& noiseDb, double sampleRate)
    {
        if (noiseDb.empty())
            return 0.0f;
        const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (noiseDb.size() - 1, 1);
        double sum = 0.0;
        for (int i = 0; i < noiseFloorPoints; ++i)
            sum += bandAverage (noiseDb, binHz, (float) (100.0 * std::pow (100.0, i / 12.0)), 1.0f / 3.0f);
        return (float) (sum / noiseFloorPoints);
    }

    Frame addSpectrumFrame (LiveRecord& record, const std::vector<float>& spectrumDb, bool noisePhase, int newSamples)
    {
        if (noisePhase)
        {
            auto& curve = record.noise;
            if (! spectrumDb.empty() && curve.size() == spectrumDb.size())
            {
                const float keep = frameSmoothing, take = 1.0f - frameSmoothing;
                for (size_t i = 0; i < curve.size(); ++i)
                    curve[i] = keep * curve[i] + take * spectrumDb[i];
                if (++record.noiseFrames >= noiseFloorFrames)
                    return Frame::noiseFloorDone;
            }
            else
            {
                curve = spectrumDb;
                record.noiseFrames = 1;
            }
            return Frame::noiseFloor;
        }

        auto& curve = record.spectrum;
        const auto& centres = thirdOctaveCentres();
        const bool continues = ! spectrumDb.empty() && curve.size() == spectrumDb.size();
        if (! continues)
        {
            curve = spectrumDb;
            record.frames = 0;
            record.bandMeanDb.clear();
            record.bandVarianceDb.clear();
        }

        // The frame's weight in the running mean: 1 / n for the first averagedFrames.
        ++record.frames;
        const double w = 1.0 / (double) std::min (record.frames, averagedFrames);
        if (continues)
            for (size_t i = 0; i < curve.size(); ++i)
                curve[i] += (float) (w * ((double) spectrumDb[i] - (double) curve[i]));

        // The spread of the frames' band levels, with the same weights.
        if (spectrumDb.size() < minimumBins)
            return Frame::pinkNoise;
        const size_t windowLength = 2 * (spectrumDb.size() - 1);
        const double share = newSamples > 0 ? std::min (1.0, (double) newSamples / (double) windowLength) : 1.0;
        const double binHz = record.sampleRate * 0.5 / (double) (spectrumDb.size() - 1);
        if (record.bandMeanDb.size() != centres.size())
        {
            record.bandMeanDb.assign (centres.size(), 0.0);
            record.bandVarianceDb.assign (centres.size(), 0.0);
            record.squaredWeights = 0.0;
            record.newAudio = 0.0;
        }
        for (size_t j = 0; j < centres.size(); ++j)
        {
            const double level = bandAverage (spectrumDb, binHz, centres[j], 1.0f / 3.0f);
            const double d = level - record.bandMeanDb[j];
            record.bandMeanDb[j] += w * d;
            record.bandVarianceDb[j] = (1.0 - w) * (record.bandVarianceDb[j] + w * d * d);
        }
        record.squaredWeights = (1.0 - w) * (1.0 - w) * record.squaredWeights + w * w;
        // The first frame is a whole window of new audio.
        record.newAudio = record.frames == 1 ? 1.0 : record.newAudio + w * (share - record.newAudio);
        return Frame::pinkNoise;
    }

    std::vector<float> bandUncertaintyDb (const LiveRecord& record)
    {
        const auto& centres = thirdOctaveCentres();
        if (record.bandMeanDb.size() != centres.size() || record.bandVarianceDb.size() != centres.size())
            return {};

        // The frames of the mean overlap: it holds about one independent window per new
        // window of audio (Hann windows overlapping by more are counted as less). A
        // variance measured over correlated frames reads low by 1 / that count.
        const double frames = record.squaredWeights > 0.0 ? 1.0 / record.squaredWeights : 1.0;
        const double windows = 1.0 + (frames - 1.0) * std::clamp (record.newAudio, 0.0, 1.0);
        std::vector<float> u (centres.size(), std::numeric_limits<float>::infinity());
        if (windows < 1.0 + 1.0e-6)
            return u;

        // A frame's band level cannot vary less than noise measured through that band
        // does: a third-octave band of a Hann-windowed spectrum holds about bandwidth /
        // (1.5 bins) independent values, each of two degrees of freedom, so its level in
        // dB varies by 10 / ln 10 / sqrt (that count). Few frames of overlapping windows
        // read less spread than that; the larger of the two is taken.
        const double binHz = record.spectrum.size() > 1 ? record.sampleRate * 0.5 / (double) (record.spectrum.size() - 1) : 1.0;
        for (size_t j = 0; j < centres.size(); ++j)
        {
            const double bandwidth = centres[j] * (std::pow (2.0, 1.0 / 6.0) - std::pow (2.0, -1.0 / 6.0));
            const double values = std::max (1.0, bandwidth / (1.5 * binHz));
            const double noiseVariance = std::pow (10.0 / std::log (10.0), 2.0) / values;
            const double measured = std::max (0.0, record.bandVarianceDb[j]) / (1.0 - 1.0 / windows);
            u[j] = (float) (confidenceFactor * std::sqrt (std::max (measured, noiseVariance) / windows));
        }
        return u;
    }

    std::vector<ChannelTarget::Correction> judgeLiveCorrections (const std::vector<float>& curveDb, double sampleRate,
                                                                 const std::vector<float>& targetFreqs,
                                                                 const std::vector<float>& targetDb, float lowHz,
                                                                 float highHz, const std::vector<float>& uncertaintyDb,
                                                                 const std::vector<ChannelTarget::Correction>* shown,
                                                                 const PassBand::Band& passBand)
    {
        std::vector<ChannelTarget::Correction> out;
        if (curveDb.size() < 2 || ! (sampleRate > 0.0))
            return out;

        constexpr float roundingStep = 0.5f;    // what a shown correction may drift before it is solved again
        const auto& centres = thirdOctaveCentres();
        const double binHz = sampleRate * 0.5 / (double) (curveDb.size() - 1);
        for (size_t j = 0; j < centres.size(); ++j)
        {
            const float centre = centres[j];
            if (centre < lowHz || centre > highHz)
                continue;

            // The deviation as the evaluation reads it.
            const float deviation = bandAverage (curveDb, binHz, centre, 1.0f / 3.0f)
                                    - interpolateCurve (targetFreqs, targetDb, centre);
            if (! std::isfinite (deviation))
                continue;
            const float u = j < uncertaintyDb.size() ? uncertaintyDb[j] : 0.0f;

            ChannelTarget::Correction c;
            c.frequencyHz = centre;
            c.deviationDb = deviation;

            const ChannelTarget::Correction* before = nullptr;
            if (shown != nullptr)
                for (const auto& s : *shown)
                    if (s.frequencyHz == centre)
                        before = &s;
            if (before != nullptr && std::abs (before->deviationDb - deviation) <= u + roundingStep)
            {
                // Still what the curve says, within what it is known to: kept as shown.
                c = *before;
                out.push_back (c);
                continue;
            }

            // A band is advised once it is known to be off by 1 dB or more: its whole
            // interval lies beyond 1 dB. A band read near the threshold is left alone
            // rather than advised now and taken back or added later.
            c.gainDb = std::round (-2.0f * deviation) * 0.5f;
            if (std::abs (deviation) - u >= 1.0f && u <= 0.5f * std::abs (c.gainDb))
                out.push_back (c);
        }

        // The allowance every adviser follows: no boost into a null or a deficit no boost
        // fills, none above the limit, and the boosts within it together.
        ChannelTarget::allowCorrections (out, curveDb, sampleRate, targetFreqs, targetDb, lowHz, highHz, passBand);
        std::stable_sort (out.begin(), out.end(), [] (const ChannelTarget::Correction& a, const ChannelTarget::Correction& b)
                          { return std::abs (a.gainDb) > std::abs (b.gainDb); });
        if (out.size() > 5)
            out.resize (5);
        // The same corrections as shown, each kept: their gains stay as they were solved
        // (solved again, they would move by a rounding step from scoring to scoring).
        const auto keptAsShown = [&]
        {
            if (shown == nullptr || shown->size() != out.size())
                return false;
            for (const auto& c : out)
                if (std::find_if (shown->begin(), shown->end(), [&] (const ChannelTarget::Correction& k)
                                  { return k.frequencyHz == c.frequencyHz && k.deviationDb == c.deviationDb && k.gainDb == c.gainDb; })
                    == shown->end())
                    return false;
            return true;
        };
        if (! keptAsShown())
            ChannelTarget::fitCorrectionGains (out, sampleRate, shown);
        return out;
    }

    juce::String noiseFloorStatus (float levelDb)
    {
        return utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...   ") + juce::String (levelDb, 1) + " dBFS";
    }

    State detached (const State& state)
    {
        State copy = state;
        copy.getBand = nullptr;
        if (! state.getBand)
            return copy;

        // Every id a scoring asks of: the selection's, the unit line's rows' (and the
        // sweeps', which a row may lack).
        std::set<juce::String> ids (state.selected);
        for (const auto& row : state.rows)
            ids.insert (row.id);
        for (const auto& m : state.measured)
            ids.insert (m.id);
        auto designed = std::make_shared<std::map<juce::String, ChannelTarget::Band>>();
        for (const auto& id : ids)
            if (ChannelTarget::Band band; state.getBand (id, band))
                (*designed)[id] = band;
        copy.getBand = [designed] (const juce::String& id, ChannelTarget::Band& band)
        {
            const auto it = designed->find (id);
            if (it == designed->end())
                return false;
            band = it->second;
            return true;
        };
        return copy;
    }

    void keepInRecord (std::map<juce::String, LiveRecord>& liveRecords, const Result& result)
    {
        auto it = liveRecords.find (result.key);
        if (it == liveRecords.end())
            return;
        auto& record = it->second;
        if (result.bandOpen)
        {
            ++record.bandReads;
            if (! result.bandReadOk)
                record.bandsAlike = 0;
            else if (record.bandsAlike > 0 && alike (record.bandCandidate, result.bandRead))
                ++record.bandsAlike;
            else
            {
                record.bandCandidate = result.bandRead;
                record.bandsAlike = 1;
            }
            if (record.bandsAlike >= bandReadsToFreeze)
            {
                record.hasBand = true;
                record.passBand = result.bandRead;
                record.band = ChannelTarget::bandOf (result.bandRead);
                record.bandSource = sourceOfRead (result.bandRead);
            }
        }
        if (result.keepAdvice)
        {
            record.hasAdvice = true;
            record.advice = result.evaluation.corrections;
        }
    }

    std::vector<std::pair<float, float>> correctionPairs (const ChannelTarget::Evaluation& evaluation)
    {
        std::vector<std::pair<float, float>> pairs;
        for (const auto& c : evaluation.corrections)
            pairs.emplace_back (c.frequencyHz, c.gainDb);
        return pairs;
    }

    //==============================================================================
    namespace
    {
        // Everything the screen shows for one selection (a non-empty set of ids), but the
        // unit line. forDisplay: also the level-matched curve for the chart and a live
        // curve's corrections judged against its uncertainty (the unit line and the
        // guided mode need only the score and the evaluation's own corrections).
        Result scoreSelection (const State& state, const std::set<juce::String>& selected, bool forDisplay)
        {
            Result r;
            r.key = selectionKey (selected);
            r.selectionLabel = selectionLabel (state.rows, selected);
            if (auto* row = rowOf (state, *selected.begin()))
                r.traceColour = row->colour;
            else
                r.traceColour = noRowColour;

            const bool single = selected.size() == 1;
            const LiveRecord* live = nullptr;
            if (auto it = state.liveRecords.find (r.key); it != state.liveRecords.end())
                live = &it->second;

            // The curve: a live record of enough frames, else the channel's sweep, else the
            // power sum of every selected channel's sweep (only when each has one). A
            // sweep is read where it lies (it may be long), not copied.
            const std::vector<float>* raw = nullptr;
            std::vector<float> summed;
            double fs = 48000.0;
            float sweepSnr = 0.0f;
            if (live != nullptr && live->frames >= framesToScore && usable (live->spectrum))
            {
                raw = &live->spectrum;
                fs = live->sampleRate;
                r.curve = Curve::live;
            }
            else if (single)
            {
                if (auto* m = lastMeasured (state, *selected.begin()))
                {
                    raw = &m->magDb.get();
                    fs = m->sampleRate;
                    sweepSnr = m->snrDb;
                    r.curve = Curve::sweep;
                }
            }
            else
            {
                std::vector<double> acc;
                size_t used = 0;
                for (const auto& id : selected)
                {
                    for (const auto& m : state.measured)
                    {
                        if (m.id != id || ! usable (m.magDb))
                            continue;
                        if (acc.empty())
                        {
                            acc.assign (m.magDb.size(), 0.0);
                            fs = m.sampleRate;
                        }
                        if (m.magDb.size() != acc.size())
                            continue;
                        for (size_t i = 0; i < acc.size(); ++i)
                            acc[i] += std::pow (10.0, m.magDb[i] / 10.0);
                        sweepSnr = used == 0 ? m.snrDb : std::min (sweepSnr, m.snrDb);
                        ++used;
                    }
                }
                if (! acc.empty() && used == selected.size())
                {
                    summed.resize (acc.size());
                    for (size_t i = 0; i < acc.size(); ++i)
                        summed[i] = (float) (10.0 * std::log10 (acc[i] + 1e-30));
                    raw = &summed;
                    r.curve = Curve::summedSweeps;
                }
            }

            if (r.curve == Curve::none)
            {
                r.stage = Stage::noCurve;
                fs = 48000.0;
            }
            else
            {
                r.stage = Stage::scored;
                r.sampleRate = fs;

                // A live spectrum is the car's response times the pink noise's own spectrum.
                std::vector<float> pinkResponse;
                if (r.curve == Curve::live)
                    pinkResponse = responseFromPinkSpectrum (*raw, fs);
                const auto& response = r.curve == Curve::live ? pinkResponse : *raw;

                // The selection's band: the first channel's, widened by the others'.
                BandSource source = BandSource::crossover;
                bool first = true;
                bool readOffResponse = false; // r.passBand was read off response (then scored on it once)
                for (const auto& id : selected)
                {
                    BandSource s = BandSource::byDriver;
                    // A live curve's band is read below, with its own confidence.
                    const auto pb = passBandFor (state, id, s, single && r.curve != Curve::live ? &response : nullptr, fs,
                                                 first ? &readOffResponse : nullptr);
                    const auto b = ChannelTarget::bandOf (pb);
                    source = std::max (source, s);
                    if (first)
                    {
                        r.passBand = pb;
                        r.band = b;
                        first = false;
                        continue;
                    }
                    r.band.hpHz = r.band.hpHz > 0.0f && b.hpHz > 0.0f ? std::min (r.band.hpHz, b.hpHz) : 0.0f;
                    r.band.lpHz = r.band.lpHz > 0.0f && b.lpHz > 0.0f ? std::max (r.band.lpHz, b.lpHz) : 0.0f;
                }

                // A channel's live curve gives its band only once it has been read alike at
                // bandReadsToFreeze scorings in a row (unless the crossover designer gives one);
                // until then it keeps the band it has without the live curve, and from then on
                // the band read, so that noise in later frames cannot move it. A curve from
                // which no steady band was read within bandReadsToDecide scorings keeps the
                // band it has without it. While the band is open the curve is not judged.
                if (r.curve == Curve::live && single && source != BandSource::crossover)
                {
                    if (live->hasBand)
                    {
                        r.passBand = live->passBand;
                        r.band = live->band;
                        source = live->bandSource;
                    }
                    else
                    {
                        r.passBand = passBandFor (state, *selected.begin(), source, nullptr, fs);
                        r.band = ChannelTarget::bandOf (r.passBand);
                        if (live->bandReads < bandReadsToDecide)
                        {
                            r.bandOpen = true;
                            // The band is read as a sweep's is; a read counts only where the
                            // curve is known well enough to place its edges.
                            r.bandRead = PassBand::make (response, binHzOf (response, fs),
                                                         ChannelTarget::usualKnown (*selected.begin()));
                            r.bandReadOk = r.bandRead.valid && edgesKnown (r.bandRead, bandUncertaintyDb (*live));
                        }
                        else
                        {
                            // No steady band: the band the channel has without the live
                            // curve, but no end beyond where the curve itself falls away
                            // (a usual edge further out than one read, or none), so that
                            // nothing outside its pass band is scored as if inside it.
                            r.bandUnread = true;
                            const auto read = PassBand::make (response, binHzOf (response, fs),
                                                              ChannelTarget::usualKnown (*selected.begin()));
                            if (read.valid)
                            {
                                auto narrower = [] (PassBand::Edge& kept, const PassBand::Edge& seen, bool low)
                                {
                                    const bool known = kept.source == PassBand::Source::designed
                                                       || (kept.source == PassBand::Source::measured && ! kept.unread);
                                    const double k = kept.boundHz(), v = seen.boundHz();
                                    const bool readHere = seen.source == PassBand::Source::measured || seen.unread;
                                    if (! known && readHere && v > 0.0 && (k <= 0.0 || (low ? v > k : v < k)))
                                    {
                                        // Not read steadily: it bounds the band, as an edge not read.
                                        kept = PassBand::Edge {};
                                        kept.unread = true;
                                        kept.dropHz = v;
                                    }
                                };
                                narrower (r.passBand.low, read.low, true);
                                narrower (r.passBand.high, read.high, false);
                                r.band = ChannelTarget::bandOf (r.passBand);
                                // Ends now bounded by the curve itself are no defaults.
                                source = sourceOfRead (r.passBand);
                            }
                        }
                    }
                }
                r.bandSource = source;

                ChannelTarget::TiltLevel shaping;
                if (auto it = state.adjustments.find (r.key); it != state.adjustments.end())
                    shaping = it->second;

                if (single)
                {
                    ChannelTarget::targetCurveFor (state.targetFreqs, state.targetDb, r.band, shaping, fs,
                                                   r.targetFreqs, r.targetDb);
                }
                else
                {
                    std::vector<ChannelTarget::Band> bands;
                    for (const auto& id : selected)
                    {
                        BandSource s = BandSource::byDriver;
                        bands.push_back (bandFor (state, id, s, nullptr, fs));
                    }
                    ChannelTarget::combinedTargetCurve (state.targetFreqs, state.targetDb, bands, shaping, fs,
                                                        r.targetFreqs, r.targetDb);
                }

                // The user's level moves the target on the chart only: the curve is matched to
                // the target without it, and the score and the corrections judge the shape.
                // The curve is judged where it lies against the target moved by the opposite
                // of the match (the same deviations), and only the shown curve is moved.
                std::vector<float> judgedTargetDb (r.targetDb);
                for (auto& v : judgedTargetDb)
                    v -= shaping.level;
                const float offset = levelOffset (response, fs, r.targetFreqs, judgedTargetDb, r.band);
                for (auto& v : judgedTargetDb)
                    v -= offset;
                if (forDisplay)
                {
                    r.curveDb = response;
                    for (auto& v : r.curveDb)
                        v += offset;
                }
                if (! r.bandOpen)
                    r.evaluation = ChannelTarget::evaluate (response, fs, r.targetFreqs, judgedTargetDb, r.band,
                                                            readOffResponse && single ? &r.passBand : nullptr);

                // Signal against noise: the live record's noise floor, or the sweep's SNR.
                if (r.evaluation.valid)
                {
                    if (r.curve == Curve::live)
                    {
                        if (live->noiseFrames > 0 && live->noise.size() == raw->size())
                        {
                            meanLevels (*raw, live->noise, fs, r.evaluation.lowHz, r.evaluation.highHz, gatePoints,
                                        r.signalDb, r.snrDb);
                            r.tooQuiet = belowMinimumSnr (r.snrDb);
                        }
                    }
                    else if (sweepSnr > 0.0f)
                    {
                        r.snrDb = sweepSnr;
                        r.tooQuiet = belowMinimumSnr (sweepSnr);
                    }
                    if (r.tooQuiet)
                    {
                        r.evaluation.corrections.clear();
                    }
                    else if (r.curve == Curve::live && forDisplay)
                    {
                        // A live curve is advised only where it is known well enough.
                        r.evaluation.corrections = judgeLiveCorrections (
                            response, fs, r.targetFreqs, judgedTargetDb, r.evaluation.lowHz, r.evaluation.highHz,
                            bandUncertaintyDb (*live), live->hasAdvice ? &live->advice : nullptr, r.evaluation.passBand);
                        r.keepAdvice = true;
                    }
                }

                // The information line.
                auto& info = r.infoText;
                info << curveText (r.curve) << utf8 (" · ") << sourceText (source);
                if (r.bandOpen)
                    info << utf8 (" (실시간 측정의 대역 확인 중)");
                else if (r.bandUnread)
                    info << utf8 (" (실시간 측정에서 대역을 읽지 못함)");
                info << "   ";
                info << edgeText ("HP", r.passBand.low, r.band.hpHz) << utf8 (" · ")
                     << edgeText ("LP", r.passBand.high, r.band.lpHz);
                if (r.evaluation.valid)
                    info << "   " << utf8 ("채점 구간 ") << formatFrequency (r.evaluation.lowHz) << " ~ "
                         << formatFrequency (r.evaluation.highHz) << "Hz";
                if (r.signalDb > -119.0f)
                    info << "   " << juce::String (r.signalDb, 1) << " dBFS" << utf8 ("  ·  신호 대 잡음 ")
                         << decibels (r.snrDb) << " dB";
                if (std::abs (shaping.level) > 0.05f)
                    info << utf8 ("   ·  목표 레벨 ") << (shaping.level > 0.0f ? "+" : "") << juce::String (shaping.level, 1)
                         << " dB";
            }

            // The status line.
            if (! r.evaluation.valid)
            {
                if (state.playing && state.noisePhase)
                    r.statusText = utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...");
                else if (state.playing && live != nullptr && (live->frames < framesToScore || r.bandOpen))
                    r.statusText = utf8 ("측정 중입니다. 잠시만 기다려 주세요...");
                else
                    r.statusText = utf8 ("'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요.");
            }
            else if (r.tooQuiet)
            {
                r.statusText = utf8 ("소리가 너무 작습니다 — 소음보다 ") + decibels (r.snrDb)
                               + utf8 (" dB 클 뿐입니다 (채점에는 ") + juce::String ((int) minimumSnrDb)
                               + utf8 (" dB 이상 필요). 출력을 올리고 다시 재세요.");
            }
            else if (r.snrDb > 0.0f && r.snrDb < 20.0f)
            {
                r.statusText = utf8 ("신호가 소음보다 ") + decibels (r.snrDb)
                               + utf8 (" dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다.");
            }

            return r;
        }
    }

    Result scoreAlone (const State& state, const juce::String& id)
    {
        return scoreSelection (state, { id }, false);
    }

    namespace
    {
        // Everything a channel's score alone is made of (scoreSelection for one id and the
        // unit line's use of it: whether it shows a score, and which): its sweep, its live
        // record where that is the curve, the crossover designer's band, the user's shaping
        // and the target. Two equal inputs score alike. Curves are compared by value (a
        // value that is not a number never compares equal, so such a curve is scored
        // again), a sweep by its buffer, which a new measurement never shares.
        struct UnitInputs
        {
            juce::String id;
            SharedCurve sweep;
            double sweepRate = 0.0;
            float sweepSnr = 0.0f;

            bool live = false;
            std::vector<float> spectrum, noise;
            double liveRate = 0.0;
            bool liveNoise = false, hasBand = false, bandDecided = false;
            ChannelTarget::Band liveBand;

            bool designed = false;
            ChannelTarget::Band designedBand;
            ChannelTarget::TiltLevel shaping;

            static bool same (const ChannelTarget::Band& a, const ChannelTarget::Band& b)
            {
                return a.hpHz == b.hpHz && a.lpHz == b.lpHz && a.hpSlope == b.hpSlope && a.lpSlope == b.lpSlope
                       && a.hpType == b.hpType && a.lpType == b.lpType;
            }

            bool operator== (const UnitInputs& o) const
            {
                const bool sweepsAlike = sweep.empty() ? o.sweep.empty() : sweep.sharesWith (o.sweep);
                return id == o.id && sweepsAlike && sweepRate == o.sweepRate && sweepSnr == o.sweepSnr && live == o.live
                       && spectrum == o.spectrum && noise == o.noise && liveRate == o.liveRate && liveNoise == o.liveNoise
                       && hasBand == o.hasBand && bandDecided == o.bandDecided && same (liveBand, o.liveBand)
                       && designed == o.designed && same (designedBand, o.designedBand) && shaping.tilt == o.shaping.tilt
                       && shaping.level == o.shaping.level;
            }
        };

        UnitInputs unitInputs (const State& state, const juce::String& id)
        {
            UnitInputs in;
            in.id = id;
            if (const auto* m = lastMeasured (state, id))
            {
                in.sweep = m->magDb;
                in.sweepRate = m->sampleRate;
                in.sweepSnr = m->snrDb;
            }
            if (auto it = state.liveRecords.find (id); it != state.liveRecords.end())
            {
                const auto& live = it->second;
                // Only a record scored as the curve counts; the band it has decided, or
                // whether it is still open, is all of its band state a score reads.
                if (live.frames >= framesToScore && usable (live.spectrum))
                {
                    in.live = true;
                    in.spectrum = live.spectrum;
                    in.liveRate = live.sampleRate;
                    in.liveNoise = live.noiseFrames > 0;
                    if (in.liveNoise)
                        in.noise = live.noise;
                    in.hasBand = live.hasBand;
                    if (live.hasBand)
                        in.liveBand = live.band;
                    in.bandDecided = live.bandReads >= bandReadsToDecide;
                }
            }
            in.designed = state.getBand && state.getBand (id, in.designedBand);
            if (! in.designed)
                in.designedBand = {};
            if (auto it = state.adjustments.find (id); it != state.adjustments.end())
                in.shaping = it->second;
            return in;
        }

        // Whether a channel alone shows a score, and which: kept per thread for the inputs
        // last scored, so that the unit line (every measured channel at each rescoring,
        // several a second while the screen measures) scores again only the channels whose
        // inputs changed.
        std::pair<bool, float> unitScore (const State& state, const juce::String& id)
        {
            struct Kept
            {
                UnitInputs inputs;
                bool shows;
                float score;
            };
            struct Cache
            {
                std::vector<float> targetFreqs, targetDb;
                std::vector<Kept> units;
            };
            constexpr size_t keptUnits = 64;
            thread_local Cache cache;
            if (cache.targetFreqs != state.targetFreqs || cache.targetDb != state.targetDb)
            {
                cache.targetFreqs = state.targetFreqs;
                cache.targetDb = state.targetDb;
                cache.units.clear();
            }

            auto inputs = unitInputs (state, id);
            auto kept = std::find_if (cache.units.begin(), cache.units.end(), [&] (const Kept& k) { return k.inputs.id == id; });
            if (kept != cache.units.end() && kept->inputs == inputs)
                return { kept->shows, kept->score };

            const auto scored = scoreAlone (state, id);
            Kept k { std::move (inputs), scored.showsScore(), scored.evaluation.score };
            if (kept != cache.units.end())
                *kept = std::move (k);
            else
            {
                if (cache.units.size() >= keptUnits)
                    cache.units.erase (cache.units.begin());
                cache.units.push_back (std::move (k));
            }
            return { scored.showsScore(), scored.evaluation.score };
        }
    }

    Result score (const State& state)
    {
        if (state.rows.empty())
        {
            Result r;
            r.stage = Stage::noChannels;
            r.statusText = utf8 ("Channels 화면에서 채널을 먼저 선택해 주세요.");
            r.unitsCounted = true;   // the unit line empties
            return r;
        }

        if (state.selected.empty())
        {
            Result r;
            r.stage = Stage::noSelection;
            r.statusText = utf8 ("잴 채널을 하나 이상 눌러 주세요. 두 개 이상 고르면 함께 울려서 잽니다.");
            return r;
        }

        auto r = scoreSelection (state, state.selected, true);

        // The unit line: every row scored as the screen scores it alone, so that with one
        // unit selected the gauge and the unit line show one value.
        r.unitsCounted = true;
        double sum = 0.0;
        int count = 0;
        for (const auto& row : state.rows)
        {
            // The selected unit alone is scored as the selection was (its display adds
            // only the curve and the live advice, not the score).
            const bool selectedAlone = state.selected.size() == 1 && *state.selected.begin() == row.id;
            const auto unit = selectedAlone ? std::pair<bool, float> { r.showsScore(), r.evaluation.score }
                                            : unitScore (state, row.id);
            if (unit.first)
            {
                sum += unit.second;
                ++count;
            }
        }
        r.unitCount = count;
        r.unitAverage = count > 0 ? (float) (sum / count) : 0.0f;
        if (count > 0)
            r.unitText = utf8 ("유닛 평균 ") + juce::String (shownScore (r.unitAverage))
                         + utf8 ("점  ·  측정된 유닛 ") + juce::String (count) + utf8 ("개");
        return r;
    }
}

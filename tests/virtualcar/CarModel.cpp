/*
 * Turns a text configuration into a deterministic, sample-by-sample simulation of loudspeaker
 * paths into a microphone, plus an analog test circuit run as digital filters. Text passes through
 * tokenize and parseConfig into a Config, and the two model constructors turn that plain data into
 * filter coefficients, delay taps and levels for one sample rate. The process methods then only do
 * arithmetic on state that carries over from block to block. Range checks sit in the parser, so a
 * Config filled in by other means must keep the same limits before it reaches a constructor. In
 * CarModel one write position serves every delay ring, and one random state feeds both noise and
 * bursts.
 */
#include "tests/virtualcar/CarModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace virtualcar
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr int sincHalfLength = 16; // taps on each side of a fractional delay

        // Advances the caller's state by a fixed odd step and returns a scrambled copy of it. The
        // sequence depends on the starting state alone, which is what makes a seed reproducible.
        std::uint64_t splitMix (std::uint64_t& state)
        {
            std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        double uniform01 (std::uint64_t& state)
        {
            // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly, and the factor
            // is 2^-53. The result lies in [0, 1): 0 can occur, 1 cannot.
            return (double) (splitMix (state) >> 11) * (1.0 / 9007199254740992.0);
        }

        // Returns the smallest power of two that is at least needed, so that "index & (size - 1)"
        // acts as a modulo. For example 481 gives 512 and mask 511; 0 and 1 both give 1.
        std::size_t ringSizeFor (std::size_t needed)
        {
            std::size_t n = 1;
            while (n < needed)
                n <<= 1;
            return n;
        }

        bool toNumber (const std::string& word, double& value)
        {
            if (word.empty())
                return false;
            char* end = nullptr;
            value = std::strtod (word.c_str(), &end);
            // The whole word must be consumed, so "3.5x" fails, and so do "inf", "nan" and a value
            // that overflows such as "1e999". value has been overwritten even when the result is
            // false.
            return end != nullptr && *end == '\0' && std::isfinite (value);
        }

        // Reads the value words that follow a key.
        struct WordReader
        {
            // Held by reference, as is error below: both must outlive the reader, and a failed
            // read writes straight into the message string of parseConfig's caller.
            const std::vector<std::string>& words;
            std::size_t pos = 0;
            std::string& error;

            bool done() const { return pos >= words.size(); }
            // Does no bounds check; callers test done() first.
            const std::string& next() { return words[pos++]; }

            bool text (const std::string& key, std::string& out)
            {
                if (done())
                {
                    error = "missing value after '" + key + "'";
                    return false;
                }
                out = next();
                return true;
            }

            // Consumes the word even when it is not a number. That does no harm here because
            // parseConfig stops at the first failure.
            bool number (const std::string& key, double& out)
            {
                std::string w;
                if (! text (key, w))
                    return false;
                if (! toNumber (w, out))
                {
                    error = "'" + key + "' needs a number, not '" + w + "'";
                    return false;
                }
                return true;
            }
        };

        // Number of numeric arguments that follow a biquad type, or -1 for an unknown type.
        // parseConfig uses it to decide which of frequency, gain and Q to read.
        int argumentCount (const std::string& type)
        {
            if (type == "lowpass" || type == "highpass" || type == "bandpass" || type == "notch" || type == "allpass")
                return 2;
            if (type == "peaking" || type == "lowshelf" || type == "highshelf")
                return 3;
            if (type == "lowpass1" || type == "highpass1")
                return 1;
            return -1;
        }
    }

    std::vector<std::string> tokenize (const std::string& text)
    {
        std::vector<std::string> words;
        std::string current;
        bool inComment = false;

        // Ends the current word, if there is one. Runs of separators therefore produce no empty
        // words.
        auto flush = [&]
        {
            if (! current.empty())
                words.push_back (current);
            current.clear();
        };

        for (char ch : text)
        {
            if (inComment)
            {
                // Only '\n' ends a comment; separators, '\r' and further '#' inside it are
                // skipped.
                if (ch == '\n')
                    inComment = false;
                continue;
            }

            if (ch == '#')
            {
                // A '#' also ends a word it touches: "in_1#left" yields "in_1".
                flush();
                inComment = true;
            }
            else if (ch == ';' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ',')
            {
                flush();
            }
            else
            {
                current += ch;
            }
        }

        // The last word may end with the text instead of a separator.
        flush();
        return words;
    }

    // Walks the words once, each key pulling its own values from the reader. Keys take effect as
    // they are read, so after a false return config keeps whatever was applied before the error,
    // in some cases including the rejected value itself.
    bool parseConfig (const std::vector<std::string>& words, Config& config, std::string& error)
    {
        WordReader in { words, 0, error };
        // Lives for one call only. "mic a mic b" keeps both ports, while a second call that names
        // a mic discards the ports left by the first.
        bool micReplaced = false;
        // Points at the last element of config.outputs, as circuit does for config.circuits. A
        // push_back may move the elements, so each pointer is taken again right after its own
        // vector grows. At most one of the two is set, which ties the indented keys to the latest
        // "output" or "impedance" line.
        OutputChain* chain = nullptr;
        ImpedanceCircuitSpec* circuit = nullptr;

        auto needCircuit = [&] (const std::string& key)
        {
            if (circuit == nullptr)
                error = "'" + key + "' must follow an 'impedance OUT SPK REF' line";
            return circuit != nullptr;
        };

        auto needChain = [&] (const std::string& key)
        {
            if (chain == nullptr)
                error = "'" + key + "' must follow an 'output PORT' line";
            return chain != nullptr;
        };

        while (! in.done())
        {
            const std::string key = in.next();
            double v = 0.0;

            if (key == "target")
            {
                if (! in.text (key, config.target))
                    return false;
            }
            else if (key == "mic")
            {
                std::string port;
                if (! in.text (key, port))
                    return false;
                if (! micReplaced)
                    config.micPorts.clear();
                micReplaced = true;
                config.micPorts.push_back (port);
            }
            else if (key == "loopback")
            {
                Loopback l;
                if (! in.text (key, l.fromPort) || ! in.text (key, l.toPort))
                    return false;
                config.loopbacks.push_back (l);
            }
            else if (key == "noise_db")
            {
                if (! in.number (key, config.noiseDb))
                    return false;
            }
            else if (key == "burst_db" || key == "burst_ms" || key == "burst_every_ms" || key == "burst_offset_ms")
            {
                // Binds to the field that the key names, so the number is stored before the range
                // check below. burst_db has no limit; the period must be above 0 and the two other
                // times may be 0.
                double& value = key == "burst_db" ? config.burstDb
                              : key == "burst_ms" ? config.burstMs
                              : key == "burst_every_ms" ? config.burstEveryMs : config.burstOffsetMs;
                if (! in.number (key, value))
                    return false;
                if ((key == "burst_every_ms" && value <= 0.0) || ((key == "burst_ms" || key == "burst_offset_ms") && value < 0.0))
                {
                    error = "'" + key + "' out of range";
                    return false;
                }
            }
            else if (key == "tone_hz")
            {
                if (! in.number (key, config.toneHz))
                    return false;
                if (config.toneHz <= 0.0)
                {
                    error = "'tone_hz' must be positive";
                    return false;
                }
            }
            else if (key == "tone_db")
            {
                if (! in.number (key, config.toneDb))
                    return false;
            }
            else if (key == "seed")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 0)
                {
                    error = "'seed' must not be negative";
                    return false;
                }
                // The cast drops a fraction, so 2.7 seeds like 2. The number has passed through a
                // double, so whole numbers above 2^53 may be rounded.
                config.seed = (std::uint64_t) v;
            }
            else if (key == "reverb_rt60")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 0.0 || v > 10.0)
                {
                    error = "'reverb_rt60' must lie within 0..10 s";
                    return false;
                }
                config.reverbRt60 = v;
            }
            else if (key == "reverb_db")
            {
                if (! in.number (key, config.reverbDb))
                    return false;
            }
            else if (key == "reverb_predelay_ms")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 0.0)
                {
                    error = "'reverb_predelay_ms' must not be negative";
                    return false;
                }
                config.reverbPredelayMs = v;
            }
            else if (key == "reverb_density")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 10.0 || v > 48000.0)
                {
                    error = "'reverb_density' must lie within 10..48000 per second";
                    return false;
                }
                config.reverbDensity = v;
            }
            else if (key == "reverb_turn_db")
            {
                if (! in.number (key, v))
                    return false;
                // 0 is allowed and means one slope. -70 is excluded because the tail is cut at -70
                // dB, which would leave nothing for the second slope.
                if (v > 0.0 || v <= -70.0)
                {
                    error = "'reverb_turn_db' must lie within -70..0 dB";
                    return false;
                }
                config.reverbTurnDb = v;
            }
            else if (key == "reverb_late_rt60")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 0.0 || v > 10.0)
                {
                    error = "'reverb_late_rt60' must lie within 0..10 s";
                    return false;
                }
                config.reverbLateRt60 = v;
            }
            else if (key == "sample_rate")
            {
                if (! in.number (key, v))
                    return false;
                if (v < 1000.0 || v > 768000.0)
                {
                    error = "'sample_rate' must lie within 1000..768000";
                    return false;
                }
                config.sampleRate = v;
            }
            else if (key == "output")
            {
                OutputChain c;
                if (! in.text (key, c.port))
                    return false;
                config.outputs.push_back (c);
                chain = &config.outputs.back();
                circuit = nullptr;
            }
            else if (key == "impedance")
            {
                ImpedanceCircuitSpec c;
                if (! in.text (key, c.drivePort) || ! in.text (key, c.speakerPort) || ! in.text (key, c.referencePort))
                    return false;
                config.circuits.push_back (c);
                circuit = &config.circuits.back();
                chain = nullptr;
            }
            else if (key == "ref_ohms" || key == "re" || key == "le" || key == "fs" || key == "qms" || key == "qes")
            {
                // The order matters: needCircuit runs first, so a key without its "impedance" line
                // gets that message, and circuit is known to be non-null further down.
                if (! needCircuit (key) || ! in.number (key, v))
                    return false;
                // A zero inductance or resonance simply leaves that part out of the circuit. re
                // and qes must stay above 0 because the ImpedanceCircuit constructor divides by
                // them.
                const bool mayBeZero = key == "le" || key == "fs";
                if (v < 0.0 || (v == 0.0 && ! mayBeZero) || v > 1e6)
                {
                    error = "'" + key + (mayBeZero ? "' must lie within 0..1e6" : "' must lie above 0, up to 1e6");
                    return false;
                }
                double& target = key == "ref_ohms" ? circuit->refOhms : key == "re" ? circuit->re : key == "le" ? circuit->le
                               : key == "fs" ? circuit->fs : key == "qms" ? circuit->qms : circuit->qes;
                target = v;
            }
            else if (key == "delay_samples" || key == "delay_ms")
            {
                if (! needChain (key) || ! in.number (key, v))
                    return false;
                if (v < 0.0 || v > 480000.0)
                {
                    error = "'" + key + "' must lie within 0..480000";
                    return false;
                }
                (key == "delay_samples" ? chain->delaySamples : chain->delayMs) = v;
            }
            else if (key == "gain_db")
            {
                if (! needChain (key) || ! in.number (key, chain->gainDb))
                    return false;
            }
            else if (key == "polarity")
            {
                if (! needChain (key) || ! in.number (key, v))
                    return false;
                if (v != 1.0 && v != -1.0)
                {
                    error = "'polarity' is +1 or -1";
                    return false;
                }
                chain->polarity = (int) v;
            }
            else if (key == "invert")
            {
                if (! needChain (key))
                    return false;
                // Flips the current sign, so two "invert" keys cancel and "polarity -1 invert"
                // ends at +1.
                chain->polarity = -chain->polarity;
            }
            else if (key == "biquad")
            {
                // Starts from the defaults of Section. First-order types read no Q, and the
                // default 0.707 lets them pass the check on q below.
                Section s;
                if (! needChain (key) || ! in.text (key, s.type))
                    return false;
                const int n = argumentCount (s.type);
                if (n < 0)
                {
                    error = "unknown biquad type '" + s.type + "'";
                    return false;
                }
                if (! in.number (key, s.freq))
                    return false;
                // Gain is read before Q: "biquad peaking 1000 -6 2" means 1000 Hz, -6 dB, Q 2.
                if (n == 3 && ! in.number (key, s.gainDb))
                    return false;
                if (n >= 2 && ! in.number (key, s.q))
                    return false;
                if (s.freq <= 0.0 || s.q <= 0.0)
                {
                    error = "biquad frequency and Q must be above 0";
                    return false;
                }
                chain->sections.push_back (s);
            }
            else if (key == "clip" || key == "tanh")
            {
                if (! needChain (key) || ! in.number (key, v))
                    return false;
                if (v <= 0.0)
                {
                    error = "'" + key + "' needs a value above 0";
                    return false;
                }
                // A chain holds a single nonlinearity, so a later clip, tanh or poly replaces the
                // earlier one.
                chain->nonlinearity.kind = key == "clip" ? Nonlinearity::clip : Nonlinearity::tanhCurve;
                chain->nonlinearity.a = v;
            }
            else if (key == "poly")
            {
                if (! needChain (key) || ! in.number (key, chain->nonlinearity.a) || ! in.number (key, chain->nonlinearity.b))
                    return false;
                chain->nonlinearity.kind = Nonlinearity::poly;
            }
            else
            {
                error = "unknown key '" + key + "'";
                return false;
            }
        }

        return true;
    }

    // The text is meant for reading, not for parsing back: biquad lines show gain and Q for every
    // type, and the nonlinearity appears as the number of its enum value (clip 1, tanhCurve 2,
    // poly 3).
    std::string describe (const Config& config)
    {
        std::ostringstream s;
        s << "target " << config.target << "\n";
        for (auto& m : config.micPorts)
            s << "mic " << m << "\n";
        for (auto& l : config.loopbacks)
            s << "loopback " << l.fromPort << " " << l.toPort << "\n";
        s << "noise_db " << config.noiseDb << "\nseed " << config.seed << "\n";
        s << "burst_db " << config.burstDb << "\nburst_ms " << config.burstMs << "\nburst_every_ms " << config.burstEveryMs
          << "\nburst_offset_ms " << config.burstOffsetMs << "\n";
        s << "tone_hz " << config.toneHz << "\ntone_db " << config.toneDb << "\n";
        s << "reverb_rt60 " << config.reverbRt60 << "\nreverb_db " << config.reverbDb
          << "\nreverb_predelay_ms " << config.reverbPredelayMs << "\nreverb_density " << config.reverbDensity
          << "\nreverb_turn_db " << config.reverbTurnDb << "\nreverb_late_rt60 " << config.reverbLateRt60 << "\n";
        for (auto& c : config.circuits)
            s << "impedance " << c.drivePort << " " << c.speakerPort << " " << c.referencePort << "\n  ref_ohms " << c.refOhms
              << "\n  re " << c.re << "\n  le " << c.le << "\n  fs " << c.fs << "\n  qms " << c.qms << "\n  qes " << c.qes << "\n";
        for (auto& o : config.outputs)
        {
            s << "output " << o.port << "\n  delay_samples " << o.delaySamples << "\n  delay_ms " << o.delayMs
              << "\n  gain_db " << o.gainDb << "\n  polarity " << o.polarity << "\n";
            for (auto& b : o.sections)
                s << "  biquad " << b.type << " " << b.freq << " " << b.gainDb << " " << b.q << "\n";
            if (o.nonlinearity.kind != Nonlinearity::none)
                s << "  nonlinearity " << (int) o.nonlinearity.kind << " " << o.nonlinearity.a << " " << o.nonlinearity.b << "\n";
        }
        return s.str();
    }

    //==============================================================================
    namespace
    {
        // Polynomials in s, ascending powers, at most third order.
        using Poly = std::vector<double>;

        // Convolves the coefficients, e.g. {1, 1} times {1, -1} gives {1, 0, -1}. Both inputs must
        // be non-empty, or the length x + y - 1 is wrong. bilinear uses it for polynomials in z^-1
        // as well.
        Poly multiply (const Poly& x, const Poly& y)
        {
            Poly r (x.size() + y.size() - 1, 0.0);
            for (std::size_t i = 0; i < x.size(); ++i)
                for (std::size_t j = 0; j < y.size(); ++j)
                    r[i + j] += x[i] * y[j];
            return r;
        }

        // Takes x by value, so the copy can be lengthened and returned while the caller's
        // polynomial stays unchanged.
        Poly add (Poly x, const Poly& y)
        {
            if (x.size() < y.size())
                x.resize (y.size(), 0.0);
            for (std::size_t i = 0; i < y.size(); ++i)
                x[i] += y[i];
            return x;
        }

        // Bilinear transform s = k (1 - z^-1) / (1 + z^-1) of p(s), multiplied by
        // (1 + z^-1)^3: the coefficients of z^0 .. z^-3.
        std::array<double, 4> bilinear (const Poly& p, double k)
        {
            std::array<double, 4> out {};
            for (std::size_t i = 0; i < p.size() && i <= 3; ++i)
            {
                // The term p[i] s^i becomes p[i] k^i (1 - z^-1)^i (1 + z^-1)^(3 - i). There are
                // always three factors, so term has exactly four entries. For p = {0, 1} the
                // result is {k, k, -k, -k}. Since the same power of (1 + z^-1) multiplies
                // numerator and denominator, it cancels in their ratio.
                Poly term { p[i] * std::pow (k, (double) i) };
                for (std::size_t m = 0; m < i; ++m)
                    term = multiply (term, { 1.0, -1.0 });
                for (std::size_t m = i; m < 3; ++m)
                    term = multiply (term, { 1.0, 1.0 });
                for (std::size_t j = 0; j < 4; ++j)
                    out[j] += term[j];
            }
            return out;
        }
    }

    // Builds the two voltage dividers as ratios of polynomials in s and transforms them. Both
    // share one denominator, and their numerators add up to it, so the two output voltages sum to
    // the drive voltage. With Re = 3.2, 10 ohms as reference and no motional branch or inductance,
    // the gains are 3.2 / 13.2 = 0.242 and 10 / 13.2 = 0.758.
    ImpedanceCircuit::ImpedanceCircuit (const ImpedanceCircuitSpec& spec, double sampleRate)
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

        // Z = Zs + Nm / Dm with Zs = Re + s Le and the motional branch Nm / Dm.
        const Poly zs { spec.re, spec.le };
        // A zero numerator over 1 adds nothing to Z, so the formulas below need no special case
        // when fs is 0.
        Poly nm { 0.0 }, dm { 1.0 };
        if (spec.fs > 0.0)
        {
            const double w = 2.0 * pi * spec.fs;
            // With fs = 50, Re = 3.2, Qms = 5 and Qes = 0.5 this gives cm = 497 uF, lm = 20.4 mH
            // and rm = 32 ohms. |Z| then rises from 3.2 ohms at DC to 35.2 at resonance, where lm
            // and cm cancel and only rm remains.
            const double cm = spec.qes / (w * spec.re);
            const double lm = 1.0 / (w * w * cm);
            const double rm = spec.re * spec.qms / spec.qes;
            // The parallel branch 1 / (1/rm + 1/(s lm) + s cm), multiplied out to s lm rm over rm
            // + s lm + s^2 rm lm cm. Its second-order denominator times the first-order zs gives
            // third order, the most that bilinear takes.
            nm = { 0.0, lm * rm };
            dm = { rm, lm, rm * lm * cm };
        }

        // Vspk / Vdrive = Z / (Z + R) and Vref / Vdrive = R / (Z + R), both times Dm / Dm.
        const Poly denominator = add (multiply (add (zs, { spec.refOhms }), dm), nm);
        const Poly speakerNumerator = add (multiply (zs, dm), nm);
        const Poly referenceNumerator = multiply ({ spec.refOhms }, dm);

        // The bilinear factor is 2 / T, that is twice the sample rate.
        const double k = 2.0 * rate;
        const auto a = bilinear (denominator, k);
        const auto bs = bilinear (speakerNumerator, k);
        const auto br = bilinear (referenceNumerator, k);

        for (std::size_t j = 0; j < 4; ++j)
        {
            // Dividing by a[0] gives the a[0] = 1 form that Filter::process assumes. a[0] is the
            // denominator polynomial evaluated at s = k, which stays above zero for resistances
            // above zero and non-negative other terms.
            speakerFilter.a[j] = referenceFilter.a[j] = a[j] / a[0];
            speakerFilter.b[j] = bs[j] / a[0];
            referenceFilter.b[j] = br[j] / a[0];
        }
    }

    void ImpedanceCircuit::process (const float* drive, float* speaker, float* reference, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // A missing drive still runs the filters on zeros, so their stored state decays as it
            // would after the signal stops. speaker and reference have no such check and must be
            // valid.
            const double x = drive != nullptr ? (double) drive[i] : 0.0;
            speaker[i] = (float) speakerFilter.process (x);
            reference[i] = (float) referenceFilter.process (x);
        }
    }

    //==============================================================================
    CarModel::CarModel (const Config& config, double sampleRate)
        : rate (sampleRate > 0.0 ? sampleRate : 48000.0)
    {
        for (const auto& spec : config.outputs)
        {
            Chain c;
            // Sign and level become one factor: -6 dB with polarity -1 gives about -0.501.
            c.gain = spec.polarity * std::pow (10.0, spec.gainDb / 20.0);
            c.nonlinearity = spec.nonlinearity;

            for (const auto& s : spec.sections)
            {
                Biquad q;
                // Keeps the frequency below half the sample rate. At or above it sin(w) is no
                // longer positive, so alpha would stop being a valid bandwidth, and tan(w / 2) has
                // its pole there. At 48 kHz a 30000 Hz section is built at 23952 Hz.
                const double f = std::min (s.freq, 0.499 * rate);
                const double w = 2.0 * pi * f / rate;
                const double cw = std::cos (w), sw = std::sin (w);
                const double alpha = sw / (2.0 * s.q);
                // Square root of the linear gain, hence 40 and not 20. A peaking section reaches a
                // * a at its centre: +6 dB gives a = 1.4125 and a gain of 1.995.
                const double a = std::pow (10.0, s.gainDb / 40.0);
                const double sa = 2.0 * std::sqrt (a) * alpha;
                // These start as a pass-through. First-order types rely on a0 = 1 and on b2 and a2
                // being 0, and a type that matches no branch leaves the signal unchanged.
                double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

                if (s.type == "lowpass")        { b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; }
                else if (s.type == "highpass")  { b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; }
                else if (s.type == "bandpass")  { b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; }
                else if (s.type == "notch")     { b0 = 1; b1 = -2 * cw; b2 = 1; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; }
                else if (s.type == "allpass")   { b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; }
                else if (s.type == "peaking")   { b0 = 1 + alpha * a; b1 = -2 * cw; b2 = 1 - alpha * a; a0 = 1 + alpha / a; a1 = -2 * cw; a2 = 1 - alpha / a; }
                else if (s.type == "lowshelf")
                {
                    b0 = a * ((a + 1) - (a - 1) * cw + sa);
                    b1 = 2 * a * ((a - 1) - (a + 1) * cw);
                    b2 = a * ((a + 1) - (a - 1) * cw - sa);
                    a0 = (a + 1) + (a - 1) * cw + sa;
                    a1 = -2 * ((a - 1) + (a + 1) * cw);
                    a2 = (a + 1) + (a - 1) * cw - sa;
                }
                else if (s.type == "highshelf")
                {
                    b0 = a * ((a + 1) + (a - 1) * cw + sa);
                    b1 = -2 * a * ((a - 1) + (a + 1) * cw);
                    b2 = a * ((a + 1) + (a - 1) * cw - sa);
                    a0 = (a + 1) - (a - 1) * cw + sa;
                    a1 = 2 * ((a - 1) - (a + 1) * cw);
                    a2 = (a + 1) - (a - 1) * cw - sa;
                }
                else if (s.type == "lowpass1" || s.type == "highpass1")
                {
                    // Prewarped so that the corner lands exactly on f. At a quarter of the sample
                    // rate k is 1, and the low-pass becomes the average of two samples: b0 = b1 =
                    // 0.5, a1 = 0.
                    const double k = std::tan (w / 2);
                    if (s.type == "lowpass1") { b0 = k / (1 + k); b1 = b0; }
                    else                      { b0 = 1 / (1 + k); b1 = -b0; }
                    a1 = (k - 1) / (k + 1);
                }

                q.b0 = b0 / a0;
                q.b1 = b1 / a0;
                q.b2 = b2 / a0;
                q.a1 = a1 / a0;
                q.a2 = a2 / a0;
                c.sections.push_back (q);
            }

            // Delay taps: one exact tap for an integer delay, a windowed sinc otherwise.
            const double delay = spec.delaySamples + spec.delayMs * rate / 1000.0;
            const double whole = std::floor (delay);
            const double fraction = delay - whole;

            // The tolerance absorbs rounding from the millisecond conversion, so 47.9999999999
            // counts as 48. It also keeps t in the sinc branch away from 0, where sin(pi t) / (pi
            // t) would be 0 / 0.
            if (fraction < 1e-9 || fraction > 1.0 - 1e-9)
            {
                c.tapOffsets.push_back ((int) std::llround (delay));
                c.tapWeights.push_back (1.0);
            }
            else
            {
                double sum = 0.0;
                // Covers 32 whole-sample offsets around the delay. For 20.25 samples k runs from 5
                // to 36 and t from 15.25 to -15.75, always inside the Blackman window, which
                // reaches 0 at t = +-16.
                for (int k = (int) whole - (sincHalfLength - 1); k <= (int) whole + sincHalfLength; ++k)
                {
                    // A negative offset would need a sample that has not arrived yet. A delay of
                    // 3.5 would start at k = -12, so 12 taps drop out and 20 remain.
                    if (k < 0)
                        continue;
                    const double t = delay - k;
                    const double sinc = std::sin (pi * t) / (pi * t);
                    const double window = 0.42 + 0.5 * std::cos (pi * t / sincHalfLength) + 0.08 * std::cos (2.0 * pi * t / sincHalfLength);
                    c.tapOffsets.push_back (k);
                    c.tapWeights.push_back (sinc * window);
                    sum += sinc * window;
                }
                // Scales the taps to a sum of 1, so the delay has unit gain at DC even when taps
                // were dropped.
                for (auto& w : c.tapWeights)
                    w /= sum;

                if (whole < sincHalfLength - 1)
                    warnings.push_back ("output " + spec.port + ": a fractional delay below "
                                        + std::to_string (sincHalfLength - 1) + " samples is only approximate");
            }

            const int maxOffset = *std::max_element (c.tapOffsets.begin(), c.tapOffsets.end());
            // One more than the largest offset, because the ring holds the current sample as well
            // as the past ones. The zeros stand for silence before the start.
            c.history.assign (ringSizeFor ((std::size_t) maxOffset + 1), 0.0);
            c.mask = c.history.size() - 1;
            chains.push_back (std::move (c));
        }

        // Reverberant tail: velvet noise whose decay curve (the energy still to come) falls
        // 60 dB in rt60, cut at -70 dB. With two slopes the curve turns at reverbTurnDb into
        // the late rate; the energy of each reflection is the curve's fall at its time,
        // remaining energy / decay time.
        if (config.reverbRt60 > 0.0)
        {
            // The xor sets the tail's random sequence apart from the noise, which starts from
            // another function of the same seed. Turning noise on or off therefore does not change
            // the reflections.
            std::uint64_t state = config.seed ^ 0x5eed7a11ull;
            // Average distance between reflections in samples: 48000 / 2000 = 24.
            const double spacing = rate / config.reverbDensity;
            const double start = config.reverbPredelayMs * rate / 1000.0;
            const bool twoSlopes = config.reverbTurnDb < 0.0 && config.reverbLateRt60 > 0.0;
            // The time at which the first slope reaches reverbTurnDb: with reverb_rt60 0.3 and a
            // turn at -20 dB, 20 * 0.3 / 60 = 0.1 s. For one slope the huge value keeps curveDb on
            // its first branch.
            const double turn = twoSlopes ? -config.reverbTurnDb * config.reverbRt60 / 60.0 : 1e30; // s
            const double late = twoSlopes ? config.reverbLateRt60 : config.reverbRt60;
            const auto curveDb = [&] (double seconds)
            {
                return seconds < turn ? -60.0 * seconds / config.reverbRt60
                                      : config.reverbTurnDb - 60.0 * (seconds - turn) / late;
            };
            // Time until the curve reaches -70 dB, at most 4 s. The example above with a late
            // decay of 1.5 s gives 0.1 + 50 * 1.5 / 60 = 1.35 s; a single slope of 0.6 s gives 0.7
            // s. The cap bounds the work in process, which visits every reflection for each output
            // sample.
            const double length = std::min (twoSlopes ? turn + (70.0 + config.reverbTurnDb) * late / 60.0
                                                      : config.reverbRt60 * 70.0 / 60.0,
                                             4.0) * rate;
            double energy = 0.0;

            for (int k = 0;; ++k)
            {
                // One reflection at a random place within each spacing-wide cell, so t never
                // decreases from one k to the next and the first t past the end can stop the loop.
                const double t = k * spacing + uniform01 (state) * spacing;
                if (t >= length)
                    break;
                const double sign = uniform01 (state) < 0.5 ? -1.0 : 1.0;
                // Dividing by the local decay time gives the energy released at t. At the turn
                // from 0.3 s to 1.5 s it drops by a factor of 5, about 7 dB, although the curve
                // itself is continuous. With one slope the divisor is constant and is left to the
                // scaling below.
                const double amplitude = twoSlopes ? std::sqrt (std::pow (10.0, curveDb (t / rate) / 10.0) / (t / rate < turn ? config.reverbRt60 : late))
                                                   : std::pow (10.0, -3.0 * t / (config.reverbRt60 * rate));
                // At least 1, so a reflection never falls on the direct sample itself. Several
                // reflections may share an offset; process simply adds them.
                tailOffsets.push_back (std::max (1, (int) std::llround (start + t)));
                tailWeights.push_back (sign * amplitude);
                energy += amplitude * amplitude;
            }

            // Makes the squared weights sum to the requested energy relative to a direct path of
            // gain 1: -10 dB gives a sum of 0.1. The guard covers a tail too short to hold a
            // single reflection.
            const double scale = energy > 0.0 ? std::sqrt (std::pow (10.0, config.reverbDb / 10.0) / energy) : 0.0;
            for (auto& w : tailWeights)
                w *= scale;

            const int maxOffset = tailOffsets.empty() ? 0 : *std::max_element (tailOffsets.begin(), tailOffsets.end());
            // A non-empty sumHistory is also how process knows that the tail is on.
            sumHistory.assign (ringSizeFor ((std::size_t) maxOffset + 1), 0.0);
            sumMask = sumHistory.size() - 1;
        }

        // Levels at or below -300 dB, such as the default -1000, become exactly 0, and process
        // then skips the source without drawing random numbers.
        noiseRms = config.noiseDb > -300.0 ? std::pow (10.0, config.noiseDb / 20.0) : 0.0;
        // An odd multiplier maps different 64-bit seeds to different states, and seed 0 still
        // gives a defined start of 1.
        noiseState = config.seed * 0x2545f4914f6cdd1dull + 1;

        burstRms = config.burstDb > -300.0 ? std::pow (10.0, config.burstDb / 20.0) : 0.0;
        burstLength = std::llround (config.burstMs * 0.001 * rate);
        // At least one sample, because process takes a remainder by this value. With the defaults
        // at 48 kHz a burst lasts 28800 samples out of every 110400; a burst as long as the period
        // never pauses.
        burstPeriod = std::max (1LL, std::llround (config.burstEveryMs * 0.001 * rate));
        burstOffset = std::llround (config.burstOffsetMs * 0.001 * rate);

        // tone_db is an RMS level and a sine peaks at sqrt(2) times its RMS: -20 dB gives an
        // amplitude of 0.1414.
        toneAmplitude = config.toneDb > -300.0 ? std::sqrt (2.0) * std::pow (10.0, config.toneDb / 20.0) : 0.0;
        toneStep = 2.0 * pi * config.toneHz / rate;
    }

    // Box-Muller: two uniform values give two independent normal values of unit variance, and the
    // second waits in spare for the next call. Noise and bursts draw from this one sequence, so
    // switching bursts on also changes the values that the steady noise receives.
    double CarModel::nextGaussian()
    {
        if (haveSpare)
        {
            haveSpare = false;
            return spare;
        }

        double u1 = uniform01 (noiseState);
        const double u2 = uniform01 (noiseState);
        // uniform01 can return 0, whose logarithm is minus infinity. Its next value up is 2^-53,
        // so the limit acts on 0 alone.
        if (u1 < 1e-300)
            u1 = 1e-300;
        const double r = std::sqrt (-2.0 * std::log (u1));
        spare = r * std::sin (2.0 * pi * u2);
        haveSpare = true;
        return r * std::cos (2.0 * pi * u2);
    }

    // Runs all chains for one sample before moving to the next, because they share writePos. A
    // non-null inputs must hold one pointer per configured output. mic is overwritten, not added
    // to.
    void CarModel::process (const float* const* inputs, float* mic, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double direct = 0.0;

            for (std::size_t c = 0; c < chains.size(); ++c)
            {
                auto& ch = chains[c];
                // A missing input counts as zeros but still passes through the chain, so filters
                // and delayed sound ring out normally.
                double x = inputs != nullptr && inputs[c] != nullptr ? (double) inputs[c][i] : 0.0;
                x *= ch.gain;

                for (auto& s : ch.sections)
                    x = s.process (x);

                switch (ch.nonlinearity.kind)
                {
                    // std::clamp needs its lower bound not above the upper one, which the parser's
                    // check for a value above 0 ensures.
                    case Nonlinearity::clip:      x = std::clamp (x, -ch.nonlinearity.a, ch.nonlinearity.a); break;
                    // Dividing by a keeps the slope at 1 for small signals; the output saturates
                    // at +-1/a, so a = 2 limits to +-0.5.
                    case Nonlinearity::tanhCurve: x = std::tanh (ch.nonlinearity.a * x) / ch.nonlinearity.a; break;
                    case Nonlinearity::poly:      x = x + ch.nonlinearity.a * x * x + ch.nonlinearity.b * x * x * x; break;
                    case Nonlinearity::none:      break;
                }

                // Written before the taps are read, so that offset 0 returns the current sample.
                ch.history[writePos & ch.mask] = x;

                // The difference may wrap below zero early on. The ring size is a power of two, so
                // the mask still picks the right slot, which holds 0 until it is first written.
                for (std::size_t t = 0; t < ch.tapOffsets.size(); ++t)
                    direct += ch.tapWeights[t] * ch.history[(writePos - (std::size_t) ch.tapOffsets[t]) & ch.mask];
            }

            double out = direct;

            if (! sumHistory.empty())
            {
                // Stores only the direct sum. The tail does not feed back into itself, and noise,
                // bursts and tone get no reverberation.
                sumHistory[writePos & sumMask] = direct;
                for (std::size_t t = 0; t < tailOffsets.size(); ++t)
                    out += tailWeights[t] * sumHistory[(writePos - (std::size_t) tailOffsets[t]) & sumMask];
            }

            if (noiseRms > 0.0)
                out += noiseRms * nextGaussian();

            if (burstRms > 0.0)
            {
                // Signed, so that samples before the first burst give a negative t and stay quiet.
                // With an offset of 1000 ms at 48 kHz the first burst starts at sample 48000.
                const long long t = (long long) writePos - burstOffset;
                if (t >= 0 && t % burstPeriod < burstLength)
                    out += burstRms * nextGaussian();
            }

            if (toneAmplitude > 0.0)
            {
                out += toneAmplitude * std::sin (tonePhase);
                tonePhase += toneStep;
                // Keeps the phase small so that sin stays accurate over long runs. A single
                // subtraction is enough as long as the tone frequency is below the sample rate.
                if (tonePhase >= 2.0 * pi)
                    tonePhase -= 2.0 * pi;
            }

            // No limiting is applied, so sums beyond +-1 reach the caller as they are.
            mic[i] = (float) out;
            // Counts samples across calls, which keeps the rings and the burst timing independent
            // of how the signal is split into blocks.
            ++writePos;
        }
    }
}

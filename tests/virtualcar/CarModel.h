#pragma once

// The acoustic model of the virtual car: what a measurement microphone in a car would
// hear from the program's outputs. Knows nothing of the program; plain C++.
//
// Each configured output of the program passes through its own chain:
//   polarity and gain -> biquad sections -> static nonlinearity -> fractional delay
// The chains are summed; an optional reverberant tail (exponentially decaying velvet
// noise, a synthetic room impulse response) is added to the sum, then white Gaussian
// noise at a set RMS level. Everything is deterministic for a given seed.
//
// Configuration: a stream of words (from a file and/or the command line); '#' starts a
// comment to the end of the line, ';' and line breaks separate like spaces. Keys:
//
//   target NAME                 JACK client whose ports are used (default JUCEJack)
//   mic PORT                    target input port that receives the microphone signal
//                               (default in_1; repeat for more; the first replaces the default)
//   loopback OUT IN             copy target port OUT unchanged to target port IN
//   noise_db X                  white noise RMS in dBFS added to the microphone (default off)
//   burst_db X                  bursts of white noise at X dBFS RMS added to the microphone,
//                               as a door, a voice or traffic would (default off)
//   burst_ms D, burst_every_ms P, burst_offset_ms O
//                               each burst lasts D ms (default 600) and starts every P ms
//                               (default 2300), the first O ms after the start (default 0)
//   tone_hz F, tone_db X        a sine of F Hz at X dBFS RMS added to the microphone, as an
//                               acoustic calibrator held to it would (default off)
//   seed N                      seed of the noise and of the reverberant tail (default 1)
//   reverb_rt60 S               decay time of the tail in seconds (tail off when 0)
//   reverb_db X                 energy of the tail relative to the direct sound (default -10)
//   reverb_predelay_ms X        start of the tail after the direct sound (default 5)
//   reverb_density N            reflections per second of the tail (default 2000)
//   reverb_turn_db X, reverb_late_rt60 S
//                               a tail of two slopes: its decay curve falls at the rate of
//                               reverb_rt60 down to X dB (negative), then at the rate of S
//                               (default: one slope)
//   sample_rate X               rate for --render (JACK mode uses the server's rate)
//   output PORT                 starts the chain of target output port PORT; the keys
//                               below apply to the last output named
//     delay_samples X           delay in samples, fractional allowed (default 0)
//     delay_ms X                delay in milliseconds (added to delay_samples)
//     gain_db X                 gain in dB (default 0)
//     polarity P                +1 or -1 (also: invert)
//     biquad TYPE ARGS          lowpass|highpass|bandpass|notch|allpass F Q;
//                               peaking|lowshelf|highshelf F GAIN_DB Q; lowpass1|highpass1 F
//                               (RBJ cookbook designs; 1 = first order, bilinear)
//     clip L                    hard clip at +-L
//     tanh D                    tanh (D x) / D
//     poly A2 A3                x + A2 x^2 + A3 x^3
//   impedance OUT SPK REF       an impedance test circuit: target output port OUT drives a
//                               reference resistor in series with a loudspeaker model; the
//                               voltage across the loudspeaker goes to target input port
//                               SPK, the voltage across the resistor to REF. The keys below
//                               apply to the last circuit named:
//     ref_ohms R                the reference resistor (default 10)
//     re R                      voice-coil resistance (default 3.2)
//     le H                      voice-coil inductance in henry (default 0)
//     fs HZ                     resonance; 0 leaves no motional branch, a plain resistor Re
//                               (plus Le) (default 0)
//     qms Q, qes Q              mechanical and electrical Q (defaults 5 and 0.5)
//                               The motional branch is the parallel R-L-C of
//                               Cmes = Qes / (2 pi Fs Re), Lces = 1 / ((2 pi Fs)^2 Cmes),
//                               Res = Re Qms / Qes.
//                               The circuit is the analog network through the bilinear
//                               transform: exact at DC, and its response at f equals the
//                               analog one at (rate / pi) tan (pi f / rate) (0.6 % higher
//                               at 2 kHz, 48 kHz). Its ports add to whatever else is
//                               connected there (the microphone goes to in_1 by default).
//
// A fractional delay uses a 32-tap windowed-sinc interpolator (flat to about 20 kHz at
// 48 kHz), so it needs at least 15 samples of delay to be exact; an integer delay is an
// exact pure delay at any length.

#include <cstdint>
#include <string>
#include <vector>

namespace virtualcar
{
    struct Section
    {
        std::string type;
        double freq = 1000.0, gainDb = 0.0, q = 0.70710678;
    };

    struct Nonlinearity
    {
        enum Kind { none, clip, tanhCurve, poly };
        Kind kind = none;
        double a = 0.0, b = 0.0;
    };

    struct OutputChain
    {
        std::string port;
        double delaySamples = 0.0;
        double delayMs = 0.0;
        double gainDb = 0.0;
        int polarity = 1;
        std::vector<Section> sections;
        Nonlinearity nonlinearity;
    };

    struct ImpedanceCircuitSpec
    {
        std::string drivePort, speakerPort, referencePort;
        double refOhms = 10.0;
        double re = 3.2, le = 0.0;
        double fs = 0.0, qms = 5.0, qes = 0.5;
    };

    struct Loopback
    {
        std::string fromPort, toPort;
    };

    struct Config
    {
        std::string target = "JUCEJack";
        std::vector<std::string> micPorts { "in_1" };
        std::vector<OutputChain> outputs;
        std::vector<Loopback> loopbacks;
        std::vector<ImpedanceCircuitSpec> circuits;
        double noiseDb = -1000.0;   // off
        double burstDb = -1000.0;   // off
        double burstMs = 600.0;
        double burstEveryMs = 2300.0;
        double burstOffsetMs = 0.0;
        double toneHz = 1000.0;
        double toneDb = -1000.0;    // off
        std::uint64_t seed = 1;
        double reverbRt60 = 0.0;    // off
        double reverbDb = -10.0;
        double reverbPredelayMs = 5.0;
        double reverbDensity = 2000.0;
        double reverbTurnDb = 0.0;     // one slope
        double reverbLateRt60 = 0.0;
        double sampleRate = 48000.0;
    };

    // Splits configuration text into words (comments dropped, ';' as a separator).
    std::vector<std::string> tokenize (const std::string& text);

    // Applies the words to config (on top of what it holds). False with a message on the
    // first unknown key, missing or malformed value.
    bool parseConfig (const std::vector<std::string>& words, Config& config, std::string& error);

    // A readable summary of a configuration (for --check and the log).
    std::string describe (const Config& config);

    // The running model of one impedance circuit at one sample rate: the two voltages as
    // third-order filters of the drive voltage.
    class ImpedanceCircuit
    {
    public:
        ImpedanceCircuit (const ImpedanceCircuitSpec& spec, double sampleRate);

        // speaker and reference receive the voltages across the loudspeaker and the
        // resistor for the drive voltage (nullptr = silence). Blocks of any length.
        void process (const float* drive, float* speaker, float* reference, int numSamples);

    private:
        struct Filter
        {
            double b[4] {}, a[4] {};   // a[0] = 1
            double s[3] {};            // transposed direct form II
            double process (double x)
            {
                const double y = b[0] * x + s[0];
                s[0] = b[1] * x - a[1] * y + s[1];
                s[1] = b[2] * x - a[2] * y + s[2];
                s[2] = b[3] * x - a[3] * y;
                return y;
            }
        };

        Filter speakerFilter, referenceFilter;
    };

    // The running model of one configuration at one sample rate.
    class CarModel
    {
    public:
        CarModel (const Config& config, double sampleRate);

        // inputs[i] is the block of output chain i (nullptr = silence); mic receives the
        // microphone signal. Blocks of any length.
        void process (const float* const* inputs, float* mic, int numSamples);

        // Warnings found while preparing (for example a fractional delay too short to be
        // interpolated exactly).
        const std::vector<std::string>& getWarnings() const { return warnings; }

    private:
        struct Biquad
        {
            double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
            double s1 = 0, s2 = 0; // transposed direct form II
            double process (double x)
            {
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                return y;
            }
        };

        struct Chain
        {
            double gain = 1.0;
            std::vector<Biquad> sections;
            Nonlinearity nonlinearity;
            std::vector<double> history; // ring of the shaped signal, power of two
            std::size_t mask = 0;
            std::vector<int> tapOffsets;
            std::vector<double> tapWeights;
        };

        double nextGaussian();

        double rate;
        std::vector<Chain> chains;
        std::size_t writePos = 0;

        // Reverberant tail of the summed direct sound.
        std::vector<double> sumHistory;
        std::size_t sumMask = 0;
        std::vector<int> tailOffsets;
        std::vector<double> tailWeights;

        double noiseRms = 0.0;
        double burstRms = 0.0;
        long long burstLength = 0, burstPeriod = 1, burstOffset = 0;
        std::uint64_t noiseState = 0;
        double toneAmplitude = 0.0, tonePhase = 0.0, toneStep = 0.0;
        bool haveSpare = false;
        double spare = 0.0;

        std::vector<std::string> warnings;
    };
}

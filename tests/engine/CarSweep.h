#pragma once

// Sweep measurements of the virtual car's model without an audio device: the car's
// outputs driven with a sweep one at a time, the microphone signal analysed as the
// time-alignment screen does, and the car's own responses to compare with.

#include "engine/analysis/TimeAlignment.h"
#include "engine/signals/LogSweep.h"
#include "engine/stores/MicCalibration.h"

#include "tests/engine/SettingsSandbox.h"

// The car's model is compiled into the engine tests by VirtualCarTests.cpp.
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace carsweep
{

    inline constexpr double rate = 48000.0;
    inline constexpr double pi = 3.14159265358979323846;

    inline virtualcar::Config carConfig (const std::string& words)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (words), config, error)) << error;
        return config;
    }

    // The microphone signal while the given inputs (one per output of the car, nullptr
    // for silence) play.
    inline std::vector<float> throughCar (const std::string& words, std::vector<const float*> inputs, std::size_t length)
    {
        virtualcar::CarModel car (carConfig (words), rate);
        std::vector<float> mic (length);
        car.process (inputs.data(), mic.data(), (int) length);
        return mic;
    }

    // The car's own response to a unit impulse on the outputs marked in `playing`.
    inline std::vector<float> carImpulseResponse (const std::string& words, std::vector<bool> playing)
    {
        std::vector<float> impulse (48000, 0.0f);
        impulse[0] = 1.0f;
        std::vector<const float*> inputs;
        for (bool p : playing)
            inputs.push_back (p ? impulse.data() : nullptr);
        return throughCar (words, inputs, impulse.size());
    }

    inline std::complex<double> responseAt (const std::vector<float>& h, double hz)
    {
        std::complex<double> sum;
        const double w = -2.0 * pi * hz / rate;
        for (std::size_t n = 0; n < h.size(); ++n)
            sum += (double) h[n] * std::polar (1.0, w * (double) n);
        return sum;
    }

    inline double dB (std::complex<double> x) { return 20.0 * std::log10 (std::abs (x) + 1e-30); }

    // One output measured alone: the sweep at `amplitude` on output `index` of the car.
    inline TimeAlignment measure (const std::string& words, int index, int outputs, const LogSweep& sweep, double amplitude)
    {
        std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            drive[i] = (float) (amplitude * sweep.sweep[i]);
        std::vector<const float*> inputs ((std::size_t) outputs, nullptr);
        inputs[(std::size_t) index] = drive.data();
        return analyseTimeAlignment (throughCar (words, inputs, drive.size()), sweep, 0.0);
    }

    inline std::size_t binOf (const TimeAlignment& a, double hz)
    {
        return (std::size_t) std::lround (hz / (a.sampleRate / 2.0 / (double) (a.rawMagDb.size() - 1)));
    }

    inline double binHz (const TimeAlignment& a, std::size_t k) { return (double) k * a.sampleRate / 2.0 / (double) (a.rawMagDb.size() - 1); }

    // The measured response at bin k as recorded: level, and phase with the arrival put back.
    inline std::complex<double> measuredAt (const TimeAlignment& a, std::size_t k)
    {
        const double f = binHz (a, k);
        const double magnitude = std::pow (10.0, (a.levelDb + a.rawMagDb[k]) / 20.0);
        const double phase = a.rawPhaseDeg[k] * pi / 180.0 - 2.0 * pi * f * a.arrivalMs / 1000.0;
        return std::polar (magnitude, phase);
    }

    inline void noMicCalibration()
    {
        (void) testsupport::sandboxSettingsFile();
        if (MicCalibration::getInstance().isLoaded())
            MicCalibration::getInstance().clear();
    }

    inline std::string lr24Low (double hz) { return " biquad lowpass " + std::to_string (hz) + " 0.7071068 biquad lowpass " + std::to_string (hz) + " 0.7071068"; }
    inline std::string lr24High (double hz) { return " biquad highpass " + std::to_string (hz) + " 0.7071068 biquad highpass " + std::to_string (hz) + " 0.7071068"; }
}


// The FFTW wisdom file from anywhere (a crash or a disk error may leave it broken, or it
// may come from another FFTW): importing it never reaches FFTW with text the program did
// not write, so FFTW never aborts, and a transform planned afterwards is still right.
#include "fuzz/FuzzSupport.h"

#include "engine/dsp/RealFft.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The program's own wisdom file goes to the scratch folder, never the user's.
    setenv ("HOME", fuzzsupport::scratchFolder().getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    const auto file = fuzzsupport::writeInput ("fftw-wisdom", data, size);
    (void) RealFft::importWisdom (file);

    // An impulse transforms to a flat spectrum of ones.
    const RealFft fft (6);
    auto samples = RealFft::allocate (64);
    auto spectrum = RealFft::allocate (66);
    samples[0] = 1.0f;
    fft.forward (samples.get(), spectrum.get());
    for (int k = 0; k <= 32; ++k)
        check (std::abs (spectrum[2 * (size_t) k] - 1.0f) < 1e-5f && std::abs (spectrum[2 * (size_t) k + 1]) < 1e-5f,
               "a flat spectrum after importing");
    return 0;
}

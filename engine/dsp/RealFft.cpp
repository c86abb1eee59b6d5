#include "engine/dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>

#include <unistd.h>

namespace
{
    // Guards every call into FFTW's planner: making and destroying plans and the wisdom.
    // Constant-initialised, so it outlives every static that holds a plan.
    std::mutex plannerLock;
    bool wisdomLoaded = false; // under plannerLock

    // Once per process, under plannerLock: the saved wisdom, and FFTW's own planner lock
    // for any plan made elsewhere in the process (the framework's FFT plans through FFTW
    // too).
    void loadWisdomOnce()
    {
        if (wisdomLoaded)
            return;

        wisdomLoaded = true;
        fftwf_make_planner_thread_safe();

        const auto file = RealFft::wisdomFile();
        if (file.existsAsFile())
            (void) fftwf_import_wisdom_from_filename (file.getFullPathName().toRawUTF8());
    }

    // Under plannerLock: adds what other processes saved meanwhile, then replaces the file
    // in one step, so that a reader never sees half a file. Failures only cost a later
    // start the measuring again.
    void saveWisdom()
    {
        const auto file = RealFft::wisdomFile();
        if (! file.getParentDirectory().createDirectory())
            return;

        if (file.existsAsFile())
            (void) fftwf_import_wisdom_from_filename (file.getFullPathName().toRawUTF8());

        const auto temp = file.getSiblingFile (file.getFileName() + "." + juce::String ((int) getpid()) + ".tmp");
        if (fftwf_export_wisdom_to_filename (temp.getFullPathName().toRawUTF8()) == 0
            || std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            temp.deleteFile();
    }

    fftwf_complex* asComplex (float* p) noexcept { return reinterpret_cast<fftwf_complex*> (p); }
}

void RealFft::Free::operator() (float* p) const noexcept
{
    fftwf_free (p);
}

RealFft::Buffer RealFft::allocate (std::size_t count)
{
    count = std::max<std::size_t> (count, 1);
    auto* p = static_cast<float*> (fftwf_malloc (count * sizeof (float)));
    if (p == nullptr)
        throw std::bad_alloc();

    std::fill (p, p + count, 0.0f);
    return Buffer (p);
}

RealFft::RealFft (int requestedOrder, bool withInverse)
    : order (juce::jlimit (minOrder, maxOrder, requestedOrder)),
      size (1 << order)
{
    // Measuring overwrites the arrays it plans with: these are only for planning.
    auto samples = allocate ((std::size_t) size);
    auto spectrum = allocate ((std::size_t) size + 2);

    const std::lock_guard<std::mutex> lock (plannerLock);
    loadWisdomOnce();

    if (order <= maxMeasuredOrder)
    {
        constexpr unsigned fromWisdom = FFTW_MEASURE | FFTW_WISDOM_ONLY;
        forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), asComplex (spectrum.get()), fromWisdom);
        if (withInverse)
            inversePlan = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), samples.get(), fromWisdom);

        bool measured = false;
        if (forwardPlan == nullptr)
        {
            forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), asComplex (spectrum.get()), FFTW_MEASURE);
            measured = true;
        }
        if (withInverse && inversePlan == nullptr)
        {
            inversePlan = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), samples.get(), FFTW_MEASURE);
            measured = true;
        }
        if (measured && forwardPlan != nullptr && (inversePlan != nullptr || ! withInverse))
            saveWisdom();
    }
    else
    {
        forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), asComplex (spectrum.get()), FFTW_ESTIMATE);
        if (withInverse)
            inversePlan = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), samples.get(), FFTW_ESTIMATE);
    }

    if (forwardPlan == nullptr || (withInverse && inversePlan == nullptr))
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        throw std::runtime_error ("FFTW could not plan a transform of 2^" + std::to_string (order) + " points");
    }
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock (plannerLock);
    fftwf_destroy_plan (forwardPlan);
    if (inversePlan != nullptr)
        fftwf_destroy_plan (inversePlan);
}

void RealFft::forward (const float* samples, float* spectrum) const noexcept
{
    // The plans were made on arrays of FFTW's own alignment; others would break its SIMD code.
    jassert (fftwf_alignment_of (const_cast<float*> (samples)) == 0 && fftwf_alignment_of (spectrum) == 0);
    // An out-of-place real-to-complex transform leaves its input alone.
    fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (samples), asComplex (spectrum));
}

void RealFft::inverse (float* spectrum, float* samples) const noexcept
{
    jassert (fftwf_alignment_of (spectrum) == 0 && fftwf_alignment_of (samples) == 0);
    if (inversePlan == nullptr)
    {
        jassertfalse; // made without withInverse
        std::fill (samples, samples + size, 0.0f);
        return;
    }
    fftwf_execute_dft_c2r (inversePlan, asComplex (spectrum), samples);

    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        samples[i] *= scale;
}

std::shared_ptr<const RealFft> RealFft::shared (int requestedOrder)
{
    static constexpr int largestKeptOrder = 17;

    struct Transforms
    {
        std::mutex lock;
        int lastLargeOrder = -1;
        std::array<std::shared_ptr<const RealFft>, (std::size_t) maxOrder + 1> byOrder;
    };
    static Transforms transforms;

    const int o = juce::jlimit (minOrder, maxOrder, requestedOrder);
    const std::lock_guard<std::mutex> guard (transforms.lock);
    auto& fft = transforms.byOrder[(std::size_t) o];
    if (fft == nullptr)
    {
        if (o > largestKeptOrder)
            for (int other = largestKeptOrder + 1; other <= maxOrder; ++other)
                if (other != transforms.lastLargeOrder)
                    transforms.byOrder[(std::size_t) other].reset();

        fft = std::make_shared<const RealFft> (o);
    }
    if (o > largestKeptOrder)
        transforms.lastLargeOrder = o;
    return fft;
}

void RealFft::forwardInPlace (float* buffer) const
{
    auto samples = allocate ((std::size_t) size);
    auto spectrum = allocate ((std::size_t) size + 2);
    std::copy (buffer, buffer + size, samples.get());
    forward (samples.get(), spectrum.get());
    std::copy (spectrum.get(), spectrum.get() + size + 2, buffer);
}

juce::File RealFft::wisdomFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Tolm/fftw-wisdom");
}

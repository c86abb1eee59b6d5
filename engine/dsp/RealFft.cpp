#include "engine/dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace
{
    // Guards every call into FFTW's planner: making and destroying plans and the wisdom.
    // Constant-initialised, so it outlives every static that holds a plan.
    std::mutex plannerLock;
    bool wisdomLoaded = false; // under plannerLock

    constexpr const char* wisdomMagic = "tolm-fftw-wisdom 1";
    constexpr std::size_t maxWisdomBytes = 1 << 20;

    // FNV-1a, 64 bits: enough to tell a file a crash or a disk error damaged.
    std::uint64_t checksumOf (const char* data, std::size_t size) noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ (unsigned char) data[i]) * 1099511628211ull;
        return h;
    }

    // Under plannerLock. The file holds four header lines (the magic, FFTW's version, the
    // checksum in hex and the length of the wisdom in bytes) and then FFTW's wisdom text.
    // FFTW asserts and aborts on damaged wisdom, so it only ever sees text whose version,
    // length and checksum match what this program wrote.
    bool importWisdomLocked (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() > (juce::int64) maxWisdomBytes)
            return false;

        juce::MemoryBlock data;
        {
            juce::FileInputStream in (file);
            if (! in.openedOk())
                return false;
            in.readIntoMemoryBlock (data, (ssize_t) maxWisdomBytes + 1);
        }
        if (data.getSize() > maxWisdomBytes)
            return false;

        const std::string_view all (static_cast<const char*> (data.getData()), data.getSize());
        std::size_t at = 0;
        auto nextLine = [&] (std::string_view& line)
        {
            const auto end = all.find ('\n', at);
            if (end == std::string_view::npos)
                return false;
            line = all.substr (at, end - at);
            at = end + 1;
            return true;
        };

        std::string_view magic, version, checksum, length;
        if (! (nextLine (magic) && nextLine (version) && nextLine (checksum) && nextLine (length)))
            return false;

        std::uint64_t expectedChecksum = 0;
        std::size_t expectedLength = 0;
        const auto checksumRead = std::from_chars (checksum.data(), checksum.data() + checksum.size(), expectedChecksum, 16);
        const auto lengthRead = std::from_chars (length.data(), length.data() + length.size(), expectedLength);

        if (magic != wisdomMagic || version != std::string_view (fftwf_version)
            || checksumRead.ec != std::errc() || checksumRead.ptr != checksum.data() + checksum.size()
            || lengthRead.ec != std::errc() || lengthRead.ptr != length.data() + length.size())
            return false;

        const auto wisdom = all.substr (at);
        if (wisdom.size() != expectedLength || checksumOf (wisdom.data(), wisdom.size()) != expectedChecksum)
            return false;

        const std::string text (wisdom); // FFTW wants it zero-terminated
        return fftwf_import_wisdom_from_string (text.c_str()) != 0;
    }

    // Under plannerLock: FFTW's wisdom with its header, written to a file beside the
    // target and then renamed over it, so that a reader never sees half a file.
    bool exportWisdomLocked (const juce::File& file)
    {
        char* exported = fftwf_export_wisdom_to_string();
        if (exported == nullptr)
            return false;

        const std::string wisdom (exported);
        std::free (exported);

        char checksum[32];
        std::snprintf (checksum, sizeof (checksum), "%016llx", (unsigned long long) checksumOf (wisdom.data(), wisdom.size()));
        const std::string text = std::string (wisdomMagic) + "\n" + fftwf_version + "\n" + checksum + "\n"
                                 + std::to_string (wisdom.size()) + "\n" + wisdom;

        const auto temp = file.getSiblingFile (file.getFileName() + "." + juce::String ((int) getpid()) + ".tmp");
        if (! temp.replaceWithData (text.data(), text.size())
            || std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            temp.deleteFile();
            return false;
        }
        return true;
    }

    // Once per process, under plannerLock: the saved wisdom, and FFTW's own planner lock
    // for any plan made elsewhere in the process (the framework's FFT plans through FFTW
    // too). A file that does not verify is deleted; its sizes are estimated until they
    // are measured again.
    void loadWisdomOnce()
    {
        if (wisdomLoaded)
            return;

        wisdomLoaded = true;
        fftwf_make_planner_thread_safe();

        const auto file = RealFft::wisdomFile();
        if (file.exists() && ! importWisdomLocked (file))
            file.deleteFile();
    }

    // Under plannerLock: adds what other processes saved meanwhile, then replaces the file.
    // A failure only costs a later start the measuring again.
    bool saveWisdom()
    {
        const auto file = RealFft::wisdomFile();
        if (! file.getParentDirectory().createDirectory())
            return false;

        (void) importWisdomLocked (file);
        return exportWisdomLocked (file);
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

    // Sizes the measurer covers come from its wisdom when it has them; everything else,
    // and those sizes before they are measured, by estimate (well under a millisecond).
    if (order <= maxMeasuredOrder)
    {
        constexpr unsigned fromWisdom = FFTW_MEASURE | FFTW_WISDOM_ONLY;
        forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), asComplex (spectrum.get()), fromWisdom);
        if (withInverse)
            inversePlan = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), samples.get(), fromWisdom);
        measured = forwardPlan != nullptr && (inversePlan != nullptr || ! withInverse);
    }
    if (forwardPlan == nullptr)
        forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), asComplex (spectrum.get()), FFTW_ESTIMATE);
    if (withInverse && inversePlan == nullptr)
        inversePlan = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), samples.get(), FFTW_ESTIMATE);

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

bool RealFft::measureWisdom (int largestOrder)
{
    largestOrder = juce::jlimit (minOrder, maxMeasuredOrder, largestOrder);
    auto samples = allocate ((std::size_t) 1 << largestOrder);
    auto spectrum = allocate (((std::size_t) 1 << largestOrder) + 2);

    const std::lock_guard<std::mutex> lock (plannerLock);
    loadWisdomOnce();

    // With the wisdom loaded above, a size measured before is planned at once.
    for (int o = minOrder; o <= largestOrder; ++o)
    {
        const int n = 1 << o;
        auto* const forwardPlan = fftwf_plan_dft_r2c_1d (n, samples.get(), asComplex (spectrum.get()), FFTW_MEASURE);
        auto* const inversePlan = fftwf_plan_dft_c2r_1d (n, asComplex (spectrum.get()), samples.get(), FFTW_MEASURE);
        const bool planned = forwardPlan != nullptr && inversePlan != nullptr;
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        if (! planned)
            return false;
    }
    return saveWisdom();
}

bool RealFft::importWisdom (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (plannerLock);
    return importWisdomLocked (file);
}

bool RealFft::exportWisdom (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (plannerLock);
    return exportWisdomLocked (file);
}

juce::File RealFft::wisdomFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Tolm/fftw-wisdom");
}

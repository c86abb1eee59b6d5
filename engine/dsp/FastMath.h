#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Single-precision natural logarithm and exponential for long loops over spectra: plain
// arithmetic on the float's bits and a polynomial, no branch and no library call, so that
// the compiler turns a loop of them into SIMD code (four values per instruction even on
// the x86-64 baseline), where the library's logf and expf cost a call each.
//
// Bounds (checked against long double over the whole float range in the tests):
// - fastLog: within 1 unit in the last place of the float result (0.82 at worst), or
//   1e-9 absolute where the result is within 1e-3 of 0, for positive normal x. Zero,
//   subnormal, negative, infinite and not-a-number arguments give a meaningless finite
//   number: callers keep to positive normal values.
// - fastExp: within 1 unit in the last place (0.99 at worst) for -87.3 <= x <= 88.7;
//   below (minus infinity included), a value from 0 to 1.2e-38 where the library gives
//   a subnormal or 0; above, about 3.3e38 (not infinity). A not-a-number argument gives
//   a meaningless number.
// - fastSinCos: sine and cosine within 2 units in the last place (1.51 at worst), or 1e-9
//   absolute where they are within 1e-3 of 0, for |x| <= 2 pi; further out the
//   reduction loses accuracy.
// - nearestInteger: std::nearbyint in the default rounding mode (to nearest, ties to
//   even), inline instead of a library call: the same value (a zero may come out +0
//   where the library gives -0). nearestSmallInteger: the same without a branch, for
//   |q| < 2^51 only.
// Any thread, no state.
namespace fastmath
{
    // Below 2^51 in size, adding and taking away 1.5 * 2^52 leaves the nearest integer (the
    // sum lies where a double's step is 1); larger values go to the library.
    inline double nearestInteger (double q) noexcept
    {
        constexpr double shift = 6755399441055744.0; // 1.5 * 2^52
        return std::abs (q) < 2251799813685248.0 ? (q + shift) - shift : std::nearbyint (q);
    }

    // nearestInteger for |q| < 2^51 only (larger values give a wrong number), without a
    // branch: for loops the compiler turns into SIMD code, over values known to be small.
    inline double nearestSmallInteger (double q) noexcept
    {
        constexpr double shift = 6755399441055744.0; // 1.5 * 2^52
        return (q + shift) - shift;
    }

    // std::floor by way of nearestInteger.
    inline double floorOf (double q) noexcept
    {
        const double r = nearestInteger (q);
        return r > q ? r - 1.0 : r;
    }

    inline std::int32_t bitsOf (float x) noexcept
    {
        std::int32_t i;
        std::memcpy (&i, &x, sizeof i);
        return i;
    }

    inline float floatOf (std::int32_t i) noexcept
    {
        float x;
        std::memcpy (&x, &i, sizeof x);
        return x;
    }

    // c ? a : b on the bits, without a branch: a conditional float expression stops the
    // compiler's SIMD code (a comparison may trap), a mask of bits does not.
    inline float select (bool c, float a, float b) noexcept
    {
        const std::int32_t mask = -(std::int32_t) c;
        return floatOf ((bitsOf (a) & mask) | (bitsOf (b) & ~mask));
    }

    // x = j pi / 4 + r with j even and |r| <= pi / 4 (pi / 4 in three parts), sine and
    // cosine of r from polynomials (the Cephes single-precision coefficients), then swapped
    // and signed by the quarter turn j / 2.
    [[gnu::always_inline]] inline void fastSinCos (float x, float& sine, float& cosine) noexcept
    {
        const auto bits = (std::uint32_t) bitsOf (x);
        const float ax = floatOf ((std::int32_t) (bits & 0x7fffffffu));
        const std::int32_t j = ((std::int32_t) (ax * 1.27323954473516268f) + 1) & ~1;
        const float y = (float) j;
        const float r = ((ax - y * 0.78515625f) - y * 2.4187564849853515625e-4f) - y * 3.77489497744594108e-8f;
        const float z = r * r;

        float c = 2.443315711809948e-5f;
        c = c * z - 1.388731625493765e-3f;
        c = c * z + 4.166664568298827e-2f;
        c = c * z * z - 0.5f * z + 1.0f;

        float s = -1.9515295891e-4f;
        s = s * z + 8.3321608736e-3f;
        s = s * z - 1.6666654611e-1f;
        s = s * z * r + r;

        const bool swapped = (j & 2) != 0;
        const auto sineSign = (((std::uint32_t) j & 4u) << 29) ^ (bits & 0x80000000u);
        const auto cosineSign = ((std::uint32_t) (j + 2) & 4u) << 29;
        sine = floatOf (bitsOf (select (swapped, c, s)) ^ (std::int32_t) sineSign);
        cosine = floatOf (bitsOf (select (swapped, s, c)) ^ (std::int32_t) cosineSign);
    }

    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log (x) = e ln 2 + log (m), log (m) from a
    // polynomial in m - 1 (the Cephes single-precision coefficients), ln 2 in two parts.
    inline float fastLog (float x) noexcept
    {
        const std::int32_t bits = bitsOf (x);
        std::int32_t e = ((bits >> 23) & 0xff) - 126;
        float m = floatOf ((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
        const bool low = m < 0.70710678118654752f;
        e -= (std::int32_t) low;
        m = select (low, m + m, m) - 1.0f;

        const float z = m * m;
        float y = 7.0376836292e-2f;
        y = y * m - 1.1514610310e-1f;
        y = y * m + 1.1676998740e-1f;
        y = y * m - 1.2420140846e-1f;
        y = y * m + 1.4249322787e-1f;
        y = y * m - 1.6668057665e-1f;
        y = y * m + 2.0000714765e-1f;
        y = y * m - 2.4999993993e-1f;
        y = y * m + 3.3333331174e-1f;
        y *= m * z;

        const float fe = (float) e;
        y += -2.12194440e-4f * fe;
        y += -0.5f * z;
        return (m + y) + 0.693359375f * fe;
    }

    // e^x = 2^n e^r with n the nearest integer to x / ln 2 and |r| <= ln 2 / 2; e^r from a
    // polynomial (the Cephes single-precision coefficients), 2^n put into the exponent bits.
    inline float fastExp (float x) noexcept
    {
        x = select (x < 88.7f, x, 88.7f);
        x = select (x > -88.0f, x, -88.0f);

        // Round to nearest by truncating a value made positive.
        const float t = x * 1.44269504088896341f + 128.5f;
        const auto n = (std::int32_t) t - 128;
        const float fn = (float) n;
        float r = x - fn * 0.693359375f;
        r -= fn * -2.12194440e-4f;

        const float z = r * r;
        float y = 1.9875691500e-4f;
        y = y * r + 1.3981999507e-3f;
        y = y * r + 8.3334519073e-3f;
        y = y * r + 4.1665795894e-2f;
        y = y * r + 1.6666665459e-1f;
        y = y * r + 5.0000001201e-1f;
        y = y * z + r + 1.0f;

        // n from -127 to 128: 2^n in two factors, so that neither leaves the exponent range.
        const std::int32_t a = n / 2, b = n - a;
        return y * floatOf ((a + 127) << 23) * floatOf ((b + 127) << 23);
    }
}

/*
 * Sorts a difference into three steps by its size alone, testing the limits in rising order.
 */
#include "engine/tuning/DifferenceSeverity.h"

#include <cmath>

DifferenceSeverity differenceSeverity (double difference) noexcept
{
    const auto size = std::abs (difference);
    if (size < 0.5)
        return DifferenceSeverity::good;
    if (size < 3.0)
        return DifferenceSeverity::warning;
    return DifferenceSeverity::bad; // also NaN: never shown as good
}

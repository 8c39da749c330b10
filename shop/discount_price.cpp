#include "shop/discount_price.h"

#include "shop/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

std::optional<int> discountPercentage(std::string_view text)
{
    const std::optional<int> percentage = tryTextToInt(text);
    if (!percentage || *percentage < 0 || *percentage > 100)
        return std::nullopt;
    return percentage;
}

double discountedPrice(double salePrice, int discount)
{
    const double price = salePrice * (100 - discount) * 0.01;
    if (std::isnan(price))
        return price;
    // 0.0001 toward the larger magnitude; clamped so that the cents always fit 64 bits.
    const double nudged = std::clamp(price + std::copysign(0.0001, price), -9.0e16, 9.0e16);
    std::int64_t cents = static_cast<std::int64_t>(nudged * 100);
    const std::int64_t r = cents % 10; // takes the sign of cents
    cents = r >= 5 ? cents - r + 10 : cents - r;
    return static_cast<double>(cents) * 0.01;
}

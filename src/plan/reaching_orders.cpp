#include "plan/reaching_orders.h"

#include <vector>

namespace {

// The orders, runs of three or more with a step of 1, or of four or more
// with a step of 2, shown by their ends.
std::string orders_text(const std::vector<uint32_t>& orders) {
    std::string text;
    for (size_t i = 0; i < orders.size();) {
        size_t end = i + 1;
        const uint32_t step = end < orders.size() ? orders[end] - orders[i] : 0;
        if (step == 1 || step == 2)
            while (end + 1 < orders.size() && orders[end + 1] - orders[end] == step) ++end;
        if (!text.empty()) text += ", ";
        if ((step == 1 && end - i >= 2) || (step == 2 && end - i >= 3)) {
            const std::string first = std::to_string(orders[i]), last = std::to_string(orders[end]);
            text += step == 1 ? first + " to " + last
                              : first + ", " + std::to_string(orders[i] + 2) + ", ..., " + last;
            i = end + 1;
        } else {
            text += std::to_string(orders[i]);
            ++i;
        }
    }
    return text;
}

}  // namespace

std::string reaching_orders_text(const SearchResult& result, bool odd_bins, uint32_t guard) {
    if (!odd_bins) return "";
    const std::string orders = " (orders " + orders_text(result.reaching_orders) + ")";
    if (guard == 0)
        return "odd bins: only components of odd order can reach a tone" + orders +
               "; every even order lands between the tones\n";
    return "odd bins: with a guard of " + std::to_string(guard) + (guard == 1 ? " bin" : " bins") +
           ", components of every order can reach a tone" + orders + "\n";
}

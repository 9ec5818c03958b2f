#include "plan/expressions.h"

#include <charconv>
#include <cstring>
#include <string_view>

int32_t shown_multiplier(const PlanComponent& component, const Term& term) {
    return component.value < 0 ? -term.multiplier : term.multiplier;
}

namespace {

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

size_t expression_into(char* out, const PlanComponent& component, Spelling spelling) {
    const bool unicode = spelling == Spelling::unicode;
    const std::string_view times = unicode ? "\u00b7" : "*";
    const std::string_view minus = unicode ? " \u2212 " : " - ";
    const std::string_view leading_minus = unicode ? "\u2212" : "-";
    char* const start = out;
    for (const bool positive : {true, false}) {
        for (const Term& term : component) {
            const int32_t multiplier = shown_multiplier(component, term);
            if ((multiplier > 0) != positive) continue;
            const uint32_t size =
                multiplier < 0 ? 0u - static_cast<uint32_t>(multiplier) : static_cast<uint32_t>(multiplier);
            if (out != start)
                out = put(out, positive ? std::string_view(" + ") : minus);
            else if (!positive)
                out = put(out, leading_minus);
            if (size != 1) out = put(std::to_chars(out, out + 10, size).ptr, times);
            *out++ = 'F';
            out = std::to_chars(out, out + 11, static_cast<uint64_t>(term.tone) + 1).ptr;
        }
    }
    return static_cast<size_t>(out - start);
}

std::string expression(const PlanComponent& component, Spelling spelling) {
    char text[expression_room];
    return std::string(text, expression_into(text, component, spelling));
}

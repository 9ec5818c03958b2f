#include "plan/expressions.h"

int32_t shown_multiplier(const PlanComponent& component, const Term& term) {
    return component.value < 0 ? -term.multiplier : term.multiplier;
}

std::string expression(const PlanComponent& component, Spelling spelling) {
    const bool unicode = spelling == Spelling::unicode;
    const char* const times = unicode ? "\u00b7" : "*";
    const char* const minus = unicode ? " \u2212 " : " - ";
    std::string text;
    for (const bool positive : {true, false}) {
        for (const Term& term : component) {
            const int32_t multiplier = shown_multiplier(component, term);
            if ((multiplier > 0) != positive) continue;
            const int32_t size = multiplier < 0 ? -multiplier : multiplier;
            if (!text.empty()) text += positive ? " + " : minus;
            else if (!positive) text += unicode ? "\u2212" : "-";
            if (size != 1) text += std::to_string(size) + times;
            text += tone_name(static_cast<size_t>(term.tone));
        }
    }
    return text;
}

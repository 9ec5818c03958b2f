// Components as people read them: "2·F1 − F2" in text, terms in JSON.
#pragma once

#include <cstddef>
#include <string>

#include "core/planner/components.h"

// How expressions are spelt: with a middle dot and a minus sign, or in
// plain ASCII ("2*F1 - F2") for a terminal whose character set is not
// UTF-8.
enum class Spelling { unicode, ascii };

// The component as a sum of tones equal to its value's magnitude: the
// terms of its sign first, in the order formed, then the others: "3·F12",
// "2·F3 − F7", "F7 − 2·F3" for a negative value, "F2 + F5 − F9".
std::string expression(const PlanComponent& component, Spelling spelling = Spelling::unicode);

// The same into out, which holds expression_room bytes (terms_max terms
// of a separator, a 10-digit multiplier, its sign and a tone's name);
// gives the length written.
constexpr size_t expression_room = 256;
size_t expression_into(char* out, const PlanComponent& component, Spelling spelling);

// The multiplier of a term as the expression shows it: negated when the
// component's value is negative.
int32_t shown_multiplier(const PlanComponent& component, const Term& term);

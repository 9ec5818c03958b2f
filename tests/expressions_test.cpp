// The spelling of a component from its terms.
#include <gtest/gtest.h>

#include "plan/expressions.h"

namespace {

PlanComponent component(std::initializer_list<Term> terms, long double value) {
    PlanComponent c;
    c.form = terms.size() == 1 ? ComponentForm::harmonic : ComponentForm::product;
    for (const Term& term : terms) c.terms[static_cast<size_t>(c.term_count++)] = term;
    c.value = value;
    return c;
}

// The side of the value's sign first, whatever order the terms were
// formed in; ASCII where the terminal wants it.
TEST(Expression, PositiveSideFirst) {
    const struct {
        PlanComponent component;
        const char* unicode;
        const char* ascii;
    } cases[] = {
        {component({{11, 3}}, 3000), "3·F12", "3*F12"},
        {component({{4, 1}}, 10), "F5", "F5"},
        {component({{0, 1}, {2, 2}}, 10), "F1 + 2·F3", "F1 + 2*F3"},
        {component({{2, 2}, {6, -1}}, 5), "2·F3 − F7", "2*F3 - F7"},
        {component({{2, 2}, {6, -1}}, -5), "F7 − 2·F3", "F7 - 2*F3"},
        {component({{2, 2}, {6, -1}}, 0), "2·F3 − F7", "2*F3 - F7"},
        {component({{0, 1}, {1, 1}, {2, 1}}, 10), "F1 + F2 + F3", "F1 + F2 + F3"},
        {component({{1, 1}, {4, 1}, {8, -1}}, 10), "F2 + F5 − F9", "F2 + F5 - F9"},
        {component({{1, 1}, {4, 1}, {8, -1}}, -10), "F9 − F2 − F5", "F9 - F2 - F5"},
        {component({{4, 1}, {8, 1}, {1, -1}}, 10), "F5 + F9 − F2", "F5 + F9 - F2"},
        {component({{0, 3}, {3, -2}, {5, 1}, {9, -1}}, 7), "3·F1 + F6 − 2·F4 − F10",
         "3*F1 + F6 - 2*F4 - F10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expression(c.component), c.unicode);
        EXPECT_EQ(expression(c.component, Spelling::ascii), c.ascii);
    }
}

}  // namespace

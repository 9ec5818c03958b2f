/*
 * Formats a component's label as text: a harmonic by its order, otherwise a sum or difference of
 * F1 and F2 multiples.
 */
#include "core/trace.h"

#include <cstdio>

std::string label_text(const CountedComponent& component) {
    const ComponentLabel& label = component.label;
    // Room for the longest label, "65534F1 + 65534F2 ".
    char text[32] = "";
    if (component.kind == harmonic_component) {
        // With m = 1 the text stays empty; m = 2 gives " 2H", padded to two digits.
        if (label.m != 1) std::snprintf(text, sizeof text, "%2uH", static_cast<unsigned>(label.m));
    } else {
        std::snprintf(text, sizeof text, label.difference ? "%uF1 - %uF2 " : "%uF1 + %uF2 ",
                      static_cast<unsigned>(label.m), static_cast<unsigned>(label.n));
    }
    return text;
}

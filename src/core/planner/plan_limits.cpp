#include "core/planner/plan_limits.h"

std::string points_range_text() {
    return "a power of two from " + std::to_string(points_min) + " to " + std::to_string(points_max);
}

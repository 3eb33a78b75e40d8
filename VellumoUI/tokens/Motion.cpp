/*
 * Builds animations and transitions from the shared curves and durations, with reduceMotion
 * deciding in each method whether the result is full, simplified or absent.
 */
#include "tokens/Motion.h"

#include <cmath>

namespace vellumo::ui {

std::optional<Motion::Animation> Motion::linear(double duration) const
{
    if (reduceMotion || !std::isfinite(duration) || !(duration > 0)) {
        return std::nullopt;
    }
    return Animation{linearCurve, duration};
}

Motion::Animation Motion::curve(Curve curve, double duration) const
{
    // The reduced duration replaces the requested one and is no upper limit, so instant() goes
    // from 0.06 s up to 0.14 s.
    if (reduceMotion) {
        return {linearCurve, reducedDuration};
    }
    return {curve, duration};
}

std::optional<Motion::Animation> Motion::repeating(double duration, bool autoreverses) const
{
    if (reduceMotion) {
        return std::nullopt;
    }
    return Animation{standardCurve, duration, true, autoreverses};
}

Motion::Transition Motion::rise() const
{
    if (reduceMotion) {
        return {};
    }
    // Carries no animations of its own, unlike transition(), which sets separate ones for entering
    // and leaving.
    return {true, riseOffset, 1, std::nullopt, std::nullopt};
}

Motion::Transition Motion::transition() const
{
    if (reduceMotion) {
        return {};
    }
    return {true, 0, transitionScale, Animation{emphasisedCurve, enterDuration}, Animation{emphasisedCurve, exitDuration}};
}

} // namespace vellumo::ui

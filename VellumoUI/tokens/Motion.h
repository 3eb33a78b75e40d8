#pragma once

#include <optional>

namespace vellumo::ui {

// The shared animations. With reduced motion a timed animation becomes linear over
// 0.14 s, a repeating one does not run, and a moving transition becomes a plain fade.
struct Motion {
    struct Curve {
        double x1, y1, x2, y2; // control points of a cubic curve from (0, 0) to (1, 1)
        bool operator==(const Curve&) const = default;
    };
    static constexpr Curve standardCurve{0.4, 0, 0.2, 1};
    static constexpr Curve emphasisedCurve{0.32, 0.72, 0, 1};
    static constexpr Curve settleCurve{0.16, 1, 0.3, 1};
    static constexpr Curve linearCurve{0, 0, 1, 1};

    static constexpr double instantDuration = 0.06;
    static constexpr double fastDuration = 0.1;
    static constexpr double snapDuration = 0.14;
    static constexpr double baseDuration = 0.22;
    static constexpr double enterDuration = 0.16;
    static constexpr double exitDuration = 0.12;
    static constexpr double slowDuration = 0.36;
    static constexpr double reducedDuration = 0.14;
    static constexpr double settleSlowDuration = 1.6;
    static constexpr double pulseDuration = 1.2;
    static constexpr double breatheDuration = 2.2;
    static constexpr double spinDuration = 1.7;
    static constexpr double sweepDuration = 1.8;
    static constexpr double riseOffset = 6;
    static constexpr double transitionScale = 0.96;
    static constexpr double pressScale = 0.98;
    static constexpr double hoverLift = -1;
    // How long controls revealed on hover stay after the pointer left, so that crossing a gap
    // or coming straight back does not make them blink. A wait, not an animation: reduced
    // motion leaves it as it is.
    static constexpr double hoverReleaseDelay = 0.18;

    struct Animation {
        Curve curve;
        double duration = 0;
        bool repeats = false;
        bool autoreverses = false;
        bool operator==(const Animation&) const = default;
    };
    struct Transition {
        bool fades = true;
        double offsetY = 0;  // an inserted view rises from this far below
        double scale = 1;    // and grows from this scale
        std::optional<Animation> insertion;
        std::optional<Animation> removal;
        bool operator==(const Transition&) const = default;
    };

    bool reduceMotion = false;

    Animation instant() const { return curve(standardCurve, instantDuration); }
    Animation fast() const { return curve(standardCurve, fastDuration); }
    Animation hover() const { return fast(); }
    Animation base() const { return curve(standardCurve, baseDuration); }
    Animation slow() const { return curve(standardCurve, slowDuration); }
    Animation snap() const { return curve(emphasisedCurve, snapDuration); }
    Animation enter() const { return curve(emphasisedCurve, enterDuration); }
    Animation exit() const { return curve(emphasisedCurve, exitDuration); }

    std::optional<Animation> pulse() const { return repeating(pulseDuration, true); }
    std::optional<Animation> breathe() const { return repeating(breatheDuration, true); }
    std::optional<Animation> spin() const { return repeating(spinDuration, false); }
    std::optional<Animation> sweep() const { return repeating(sweepDuration, false); }

    double hoverDuration() const { return reduceMotion ? reducedDuration : fastDuration; }
    // None for reduced motion and for a duration that is not a finite number above 0.
    std::optional<Animation> linear(double duration) const;
    Animation curve(Curve curve, double duration) const;
    std::optional<Animation> repeating(double duration, bool autoreverses) const;

    Transition rise() const;
    Transition transition() const;

    // These ignore reduced motion: the caller decides.
    static Animation standard(double duration) { return {standardCurve, duration}; }
    static Animation emphasised(double duration) { return {emphasisedCurve, duration}; }
    static Animation settle(double duration) { return {settleCurve, duration}; }
    static Animation settleSlow() { return settle(settleSlowDuration); }
};

} // namespace vellumo::ui

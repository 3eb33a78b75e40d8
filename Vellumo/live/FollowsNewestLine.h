#pragma once

// When a growing transcript counts as following its newest line: the reader may sit a little
// above the end (about one line) and still follow.
namespace vellumo::FollowsNewestLine {

inline constexpr double shortestLine = 24;
inline constexpr double slack = 8;
// A distance of this much or less from the end counts as at the end: no move is needed.
inline constexpr double atEnd = 1;

// A glide to the newest line: short, decelerating hard; linear when motion is reduced.
inline constexpr int glideMilliseconds = 140;
inline constexpr double glideCurve[4] = {0.32, 0.72, 0, 1};

// How far from the end the reader may be and still follow.
double limit(double newestLineHeight, double bottomInset);
// The reader, `below` away from the end, follows the newest line.
bool isNear(double below, double newestLineHeight, double bottomInset);
// Whether a following view has to move to reach the end.
bool needsMove(double below);

} // namespace vellumo::FollowsNewestLine

#pragma once

#include "shell/FeatureContext.h"

namespace vellumo {

class LibraryFeature;
class FirstRunFeature;
class RoadFeature;

// What a launch leaves behind: the pipeline log's targets, the launch record, the analytics
// (on, buffering until the introduction is done, or off) with the launch event, and the
// person properties sent once everything has started.
class LaunchFeature {
public:
    struct Needs {
        FirstRunFeature& onboarding;
        LibraryFeature& library;
        RoadFeature& road;
    };
    LaunchFeature(const FeatureContext& context, Needs needs);

    bool startPersonProperties();

private:
    FeatureContext context_;
    Needs needs_;
};

} // namespace vellumo

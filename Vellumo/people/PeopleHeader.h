#pragma once

namespace vellumo {

// The People pane's collapsing header. While the naming card scrolls, the header folds its
// title and subtitle (its identity) away once the card has scrolled by the room the fold gives
// back, and opens again only when the card comes back within that room less the hysteresis.
// Never while a screen reader runs, nor before the identity has been measured. The card keeps
// its content in place by a band as high as the room given back.
class PeopleHeader {
public:
    bool isCollapsed() const { return collapsed_; }
    double identityHeight() const { return identityHeight_; }
    // The band above the naming card's content.
    double cardTopPadding() const;

    // Each returns whether the header changed. A height measured while folded is ignored: the
    // last open height stays.
    bool setIdentityHeight(double height);
    bool scrolled(double offset, bool screenReader);
    // Leaving the naming card, or a screen reader starting, opens the header.
    bool expand();

private:
    bool collapsed_ = false;
    double identityHeight_ = 0;
};

} // namespace vellumo

/*
 * Exposes hover state to views as strings and Qt signals. Claims and releases arrive with a
 * section name and an index, are turned into typed keys and handed to the shared state, whose
 * observers emit the matching signal. The getters read that same state and turn it back into text,
 * empty when nothing is held.
 */
#include "meeting/qt/SummaryHoverRecord.h"

namespace vellumo {

namespace {

// An unknown section name or a negative index gives no key, so the claim or release that asked for
// it does nothing.
std::optional<SummaryHoveredRow> keyOf(const QString& section, int index)
{
    const auto which = summarySectionFromString(section.toStdString());
    if (!which || index < 0) return std::nullopt;
    return SummaryHoveredRow{*which, index};
}

} // namespace

SummaryHoverRecord::SummaryHoverRecord(QObject* parent) : QObject(parent)
{
    stops_.push_back(state_.row.observeChanges([this] { Q_EMIT rowChanged(); }));
    stops_.push_back(state_.section.observeChanges([this] { Q_EMIT sectionChanged(); }));
    stops_.push_back(state_.isOverviewHovered.observeChanges([this] { Q_EMIT overviewHoveredChanged(); }));
}

SummaryHoverRecord::~SummaryHoverRecord()
{
    // The observers capture this, so they are stopped here, while the state they watch still
    // exists.
    for (const auto& stop : stops_) stop();
}

QString SummaryHoverRecord::rowKey(const QString& section, int index)
{
    return section + QLatin1Char('.') + QString::number(index);
}

QString SummaryHoverRecord::row() const
{
    const auto& held = state_.row();
    if (!held) return {};
    // The section is spelled as toString spells it, so a key from rowKey equals this one only when
    // built from that same spelling.
    return rowKey(QString::fromUtf8(toString(held->section).data(), static_cast<qsizetype>(toString(held->section).size())),
                  static_cast<int>(held->index));
}

QString SummaryHoverRecord::section() const
{
    const auto& held = state_.section();
    if (!held) return {};
    const auto name = toString(*held);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void SummaryHoverRecord::claimRow(const QString& section, int index)
{
    if (const auto key = keyOf(section, index)) state_.claimRow(*key);
}

void SummaryHoverRecord::releaseRow(const QString& section, int index)
{
    if (const auto key = keyOf(section, index)) state_.releaseRow(*key);
}

void SummaryHoverRecord::claimSection(const QString& section)
{
    if (const auto which = summarySectionFromString(section.toStdString())) state_.claimSection(*which);
}

void SummaryHoverRecord::releaseSection(const QString& section)
{
    if (const auto which = summarySectionFromString(section.toStdString())) state_.releaseSection(*which);
}

} // namespace vellumo

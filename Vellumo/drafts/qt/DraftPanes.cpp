/*
 * Hands the placeholder lines and their measures to QML, which knows patterns and line kinds by
 * name. Names are turned into the DraftSkeleton types here and the measuring is left to
 * DraftSkeleton.
 */
#include "drafts/qt/DraftPanes.h"

#include "drafts/DraftSkeleton.h"

#include <QVariantMap>

namespace vellumo {

namespace {

std::vector<DraftSkeletonLine> pattern(const QString& name)
{
    if (name == QLatin1String("emailSubject")) return DraftSkeleton::emailSubject();
    if (name == QLatin1String("emailBody")) return DraftSkeleton::emailBody();
    if (name == QLatin1String("minutes")) return DraftSkeleton::minutes();
    // An unknown name gives no lines, so lines() returns an empty list for it.
    return {};
}

// These strings are what QML receives from lines() and passes back to barWidth, so both directions
// rely on this one table.
QString kindName(DraftSkeletonLine::Kind kind)
{
    switch (kind) {
    case DraftSkeletonLine::Kind::text: return QStringLiteral("text");
    case DraftSkeletonLine::Kind::heading: return QStringLiteral("heading");
    case DraftSkeletonLine::Kind::bullet: return QStringLiteral("bullet");
    case DraftSkeletonLine::Kind::gap: return QStringLiteral("gap");
    }
    return {};
}

} // namespace

QVariantList DraftPanes::lines(const QString& name) const
{
    QVariantList out;
    for (const auto& line : pattern(name)) {
        out.append(QVariantMap{{QStringLiteral("kind"), kindName(line.kind)},
                               {QStringLiteral("fraction"), line.fraction},
                               {QStringLiteral("height"), DraftSkeleton::lineHeight(line)}});
    }
    return out;
}

double DraftPanes::blockHeight(const QString& name) const { return DraftSkeleton::blockHeight(pattern(name)); }

double DraftPanes::barWidth(const QString& kind, double fraction, double width) const
{
    // Starts as text, which therefore also stands for a name that matches no kind.
    DraftSkeletonLine line;
    for (auto k : {DraftSkeletonLine::Kind::text, DraftSkeletonLine::Kind::heading, DraftSkeletonLine::Kind::bullet,
                   DraftSkeletonLine::Kind::gap})
        if (kindName(k) == kind) line.kind = k;
    line.fraction = fraction;
    return DraftSkeleton::barWidth(line, width);
}

} // namespace vellumo

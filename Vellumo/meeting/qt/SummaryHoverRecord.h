#pragma once

#include "meeting/SummaryHover.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace vellumo {

// The summary pane's hover record as its views see it: which row ("<section>.<index>"), which
// section header and whether the overview is under the pointer. Each field has its own change
// signal, sent only when the field changes.
class SummaryHoverRecord : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString row READ row NOTIFY rowChanged)
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
    Q_PROPERTY(bool isOverviewHovered READ isOverviewHovered WRITE setOverviewHovered NOTIFY overviewHoveredChanged)

public:
    explicit SummaryHoverRecord(QObject* parent = nullptr);
    ~SummaryHoverRecord() override;

    QString row() const;
    QString section() const;
    bool isOverviewHovered() const { return state_.isOverviewHovered(); }
    void setOverviewHovered(bool hovered) { state_.isOverviewHovered.set(hovered); }

    // A row's key as `row` holds it.
    Q_INVOKABLE static QString rowKey(const QString& section, int index);
    Q_INVOKABLE void claimRow(const QString& section, int index);
    Q_INVOKABLE void releaseRow(const QString& section, int index);
    Q_INVOKABLE void claimSection(const QString& section);
    Q_INVOKABLE void releaseSection(const QString& section);

Q_SIGNALS:
    void rowChanged();
    void sectionChanged();
    void overviewHoveredChanged();

private:
    SummaryHoverState state_;
    std::vector<std::function<void()>> stops_;
};

} // namespace vellumo

#pragma once

#include "common/RowChanges.h"
#include "foundation/Observed.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QMetaProperty>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace vellumo {

// What QML sees of every row list: its rows and their number.
class RowListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();
};

// A list model over a collection of rows of one type. `Row` is a Q_GADGET with `==`; each of
// its properties is a role of the same name. Giving it the next value of the collection tells
// the views only what changed (rows changed in place, inserted or removed, see RowChanges), so
// a view keeps its delegates and its scroll position; it never resets.
template <typename Row>
class RowListModel final : public RowListModelBase {
public:
    explicit RowListModel(QObject* parent = nullptr) : RowListModelBase(parent) {}
    ~RowListModel() override { stopFollowing(); }

    // Keeps the rows equal to `source` made into rows by `toRow`, from now on. `source` must
    // outlive the following (or `stopFollowing` be called first).
    template <typename Item, typename ToRow>
    void follow(const Observed<std::vector<Item>>& source, ToRow toRow)
    {
        stopFollowing();
        const auto update = [this, toRow](const std::vector<Item>& items) {
            std::vector<Row> rows;
            rows.reserve(items.size());
            for (const auto& item : items) rows.push_back(toRow(item));
            setRows(std::move(rows));
        };
        update(source());
        const int token = source.observe(update);
        stop_ = [&source, token] { source.removeObserver(token); };
    }
    void stopFollowing()
    {
        if (stop_) std::exchange(stop_, nullptr)();
    }

    const std::vector<Row>& rows() const { return rows_; }

    void setRows(std::vector<Row> next)
    {
        const RowChanges changes = rowChanges(rows_, next);
        if (changes.none()) return;
        const int first = static_cast<int>(changes.first);
        const int changed = static_cast<int>(changes.changed);
        for (int row = first; row < first + changed; ++row) rows_[row] = next[row];
        if (changed > 0) Q_EMIT dataChanged(index(first), index(first + changed - 1));
        const int at = first + changed;
        if (changes.removed > 0) {
            const int removed = static_cast<int>(changes.removed);
            beginRemoveRows({}, at, at + removed - 1);
            rows_.erase(rows_.begin() + at, rows_.begin() + at + removed);
            endRemoveRows();
        }
        if (changes.inserted > 0) {
            const int inserted = static_cast<int>(changes.inserted);
            beginInsertRows({}, at, at + inserted - 1);
            rows_.insert(rows_.begin() + at, std::make_move_iterator(next.begin() + at),
                         std::make_move_iterator(next.begin() + at + inserted));
            endInsertRows();
        }
        if (changes.removed > 0 || changes.inserted > 0) Q_EMIT countChanged();
    }

    // Replaces one row in place, telling the views of that row alone; an equal row (or one
    // past the end) changes nothing. For updates that know which few rows they touch.
    void setRow(std::size_t row, Row next)
    {
        if (row >= rows_.size() || rows_[row] == next) return;
        rows_[row] = std::move(next);
        const QModelIndex changed = index(static_cast<int>(row));
        Q_EMIT dataChanged(changed, changed);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int property = role - Qt::UserRole;
        if (!index.isValid() || index.row() >= rowCount() || property < 0 ||
            property >= Row::staticMetaObject.propertyCount())
            return {};
        return Row::staticMetaObject.property(property).readOnGadget(&rows_[static_cast<std::size_t>(index.row())]);
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (int property = 0; property < Row::staticMetaObject.propertyCount(); ++property)
            names.insert(Qt::UserRole + property, Row::staticMetaObject.property(property).name());
        return names;
    }

private:
    std::vector<Row> rows_;
    std::function<void()> stop_;
};

} // namespace vellumo

#include "meetings/qt/MeetingEntryList.h"

#include "common/RowChanges.h"

#include <QMetaProperty>

#include <iterator>

namespace vellumo {

MeetingEntryList::MeetingEntryList(MakeRow make, std::function<bool()> current, QObject* parent)
    : RowListModelBase(parent), make_(std::move(make)), current_(std::move(current))
{
}

void MeetingEntryList::setEntries(std::vector<Entry> next)
{
    const RowChanges changes = rowChanges(entries_, next);
    const std::size_t first = changes.first;
    const std::size_t changed = changes.changed;
    // The entries both readings share point into the old rows: they take the new pointers
    // before any view hears of a change and reads around it. Their made rows stay.
    const std::size_t tail = entries_.size() - first - changed - changes.removed;
    for (std::size_t n = 0; n < first; ++n) entries_[n] = next[n];
    for (std::size_t n = 1; n <= tail; ++n) entries_[entries_.size() - n] = next[next.size() - n];
    if (changes.none()) return;
    for (std::size_t n = first; n < first + changed; ++n) {
        entries_[n] = next[n];
        made_[n].reset();
    }
    if (changed > 0) Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(first + changed - 1)));
    const std::size_t at = first + changed;
    const auto offset = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n); };
    if (changes.removed > 0) {
        beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at + changes.removed - 1));
        entries_.erase(entries_.begin() + offset(at), entries_.begin() + offset(at + changes.removed));
        made_.erase(made_.begin() + offset(at), made_.begin() + offset(at + changes.removed));
        endRemoveRows();
    }
    if (changes.inserted > 0) {
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + changes.inserted - 1));
        entries_.insert(entries_.begin() + offset(at), std::make_move_iterator(next.begin() + offset(at)),
                        std::make_move_iterator(next.begin() + offset(at + changes.inserted)));
        std::vector<std::unique_ptr<MeetingEntryRow>> unmade(changes.inserted);
        made_.insert(made_.begin() + offset(at), std::make_move_iterator(unmade.begin()),
                     std::make_move_iterator(unmade.end()));
        endInsertRows();
    }
    if (changes.removed > 0 || changes.inserted > 0) Q_EMIT countChanged();
}

void MeetingEntryList::setJob(std::size_t place, std::optional<MeetingEntryJob> job)
{
    if (place >= entries_.size() || entries_[place].job == job) return;
    entries_[place].job = std::move(job);
    made_[place].reset();
    const QModelIndex changed = index(static_cast<int>(place));
    Q_EMIT dataChanged(changed, changed);
}

const MeetingEntryRow* MeetingEntryList::row(std::size_t place) const
{
    if (place >= entries_.size()) return nullptr;
    auto& made = made_[place];
    if (!made) {
        if (!current_()) return nullptr;
        made = std::make_unique<MeetingEntryRow>(make_(entries_[place]));
    }
    return made.get();
}

int MeetingEntryList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant MeetingEntryList::data(const QModelIndex& index, int role) const
{
    const int property = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= rowCount() || property < 0 ||
        property >= MeetingEntryRow::staticMetaObject.propertyCount())
        return {};
    const MeetingEntryRow* shown = row(static_cast<std::size_t>(index.row()));
    if (!shown) return {};
    return MeetingEntryRow::staticMetaObject.property(property).readOnGadget(shown);
}

QHash<int, QByteArray> MeetingEntryList::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int property = 0; property < MeetingEntryRow::staticMetaObject.propertyCount(); ++property)
        names.insert(Qt::UserRole + property, MeetingEntryRow::staticMetaObject.property(property).name());
    return names;
}

} // namespace vellumo

#include "navigation/qt/WorkRailViewModel.h"

#include "common/qt/QmlSingleton.h"
#include "navigation/NavigationCopy.h"

#include <algorithm>

namespace vellumo {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QString paceName(JobPace pace)
{
    const auto name = jobPaceName(pace);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

RailRowItem item(const RailRow& row)
{
    RailRowItem item;
    item.id = qt(row.id);
    item.isJob = row.isJob;
    item.title = qt(row.title);
    item.label = qt(row.label);
    if (row.detail) item.detail = qt(*row.detail);
    if (row.fraction) item.fraction = *row.fraction;
    item.waiting = row.waiting;
    item.pace = paceName(row.pace);
    item.accessibilityId = qt(row.accessibilityId);
    item.machineDescription = qt(row.machineDescription);
    return item;
}

} // namespace

WorkRailViewModel::WorkRailViewModel(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers))
{
}

WorkRailViewModel* WorkRailViewModel::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlSingleton<WorkRailViewModel>::take(engine);
}

void WorkRailViewModel::setItems(const std::vector<RunningItem>& items)
{
    rows_ = railRows(items);
    std::vector<RailRowItem> next;
    next.reserve(rows_.size());
    for (const auto& row : rows_) next.push_back(item(row));
    list_.setRows(std::move(next));
}

void WorkRailViewModel::setUnidentifiedCount(long long count)
{
    count = std::max(count, 0LL);
    if (count == unidentified_) return;
    unidentified_ = count;
    Q_EMIT unidentifiedCountChanged();
}

QString WorkRailViewModel::voicesLine() const { return qt(ui::RailCopy::voicesToName(unidentified_)); }
QString WorkRailViewModel::runningNowTitle() const { return qt(ui::RailCopy::runningNow()); }
QString WorkRailViewModel::nothingRunningText() const { return qt(ui::RailCopy::nothingRunning()); }
QString WorkRailViewModel::waitingOnYouTitle() const { return qt(ui::RailCopy::waitingOnYou()); }
QString WorkRailViewModel::cancelLabel() const { return qt(ui::RailCopy::cancelJob()); }
QString WorkRailViewModel::voicesMessage() const { return qt(ui::RailCopy::voicesMessage()); }
QString WorkRailViewModel::voicesAction() const { return qt(ui::RailCopy::voicesAction()); }

void WorkRailViewModel::cancel(const QString& rowId)
{
    const auto id = rowId.toStdString();
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const RailRow& row) { return row.id == id; });
    if (found == rows_.end() || !found->isJob || !handlers_.onCancel) return;
    // Copies: the handler may rebuild the rows.
    const std::string folder = found->folder;
    const auto pipeline = found->pipeline;
    handlers_.onCancel(folder, pipeline);
}

void WorkRailViewModel::nameVoices()
{
    if (handlers_.onNameVoices) handlers_.onNameVoices();
}

} // namespace vellumo

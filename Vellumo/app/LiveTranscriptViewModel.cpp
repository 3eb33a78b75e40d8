#include "LiveTranscriptViewModel.h"

#include "LiveTranscriptModel.h"

#include <QVariantMap>

namespace vellumo {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

LiveTranscriptViewModel::LiveTranscriptViewModel(LiveTranscriptModel& model, QObject* parent)
    : QObject(parent), model_(model)
{
    const auto tell = [this] { Q_EMIT changed(); };
    unobserve_ = {model.session().observeChanges(tell),     model.status().observeChanges(tell),
                  model.segments().observeChanges(tell),    model.drafts().observeChanges(tell),
                  model.drafting().observeChanges(tell),    model.speakersProvisional().observeChanges(tell),
                  model.isRecording().observeChanges(tell), model.isOn().observeChanges(tell),
                  model.unavailable().observeChanges(tell), model.modelFailed().observeChanges(tell),
                  model.level().observeChanges(tell),       model.names().observeChanges(tell)};
}

LiveTranscriptViewModel::~LiveTranscriptViewModel()
{
    for (auto& remove : unobserve_) remove();
}

QString LiveTranscriptViewModel::session() const { return text(model_.session()().value_or("")); }

QString LiveTranscriptViewModel::status() const
{
    using Kind = LiveTranscriptStatus::Kind;
    switch (model_.status()().kind) {
    case Kind::behind: return QStringLiteral("behind");
    case Kind::starting: return QStringLiteral("starting");
    case Kind::live: return QStringLiteral("live");
    case Kind::waitingForModel: return QStringLiteral("waitingForModel");
    case Kind::pausedOnBattery: return QStringLiteral("pausedOnBattery");
    case Kind::finishing: return QStringLiteral("finishing");
    case Kind::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

int LiveTranscriptViewModel::minutesBehind() const { return model_.status()().minutes; }

QString LiveTranscriptViewModel::unavailable() const
{
    const auto& reason = model_.unavailable()();
    if (!reason) return {};
    return *reason == LiveSwitchUnavailable::needsWhisper ? QStringLiteral("needsWhisper")
                                                          : QStringLiteral("transcriptionOff");
}

bool LiveTranscriptViewModel::isRecording() const { return model_.isRecording()(); }
bool LiveTranscriptViewModel::isOn() const { return model_.isOn()(); }
bool LiveTranscriptViewModel::drafting() const { return model_.drafting()(); }
bool LiveTranscriptViewModel::speakersProvisional() const { return model_.speakersProvisional()(); }
bool LiveTranscriptViewModel::modelFailed() const { return model_.modelFailed()(); }
double LiveTranscriptViewModel::level() const { return model_.level()(); }
qint64 LiveTranscriptViewModel::tail() const { return model_.tail(); }

QVariantList LiveTranscriptViewModel::lines() const
{
    QVariantList out;
    const auto& names = model_.names()();
    for (const auto& line : LiveTranscriptModel::lines(model_.segments()(), model_.drafts()())) {
        const auto named = names.find(line.segment.speaker);
        out.push_back(QVariantMap{
            {QStringLiteral("speaker"), text(line.segment.speaker)},
            {QStringLiteral("name"), text(named == names.end() ? line.segment.speaker : named->second)},
            {QStringLiteral("text"), text(line.segment.text)},
            {QStringLiteral("startMs"), QVariant::fromValue<qint64>(line.segment.startMs)},
            {QStringLiteral("endMs"), QVariant::fromValue<qint64>(line.segment.endMs)},
            {QStringLiteral("isDraft"), line.isDraft},
        });
    }
    return out;
}

QVariant LiveTranscriptViewModel::modelProgress() const
{
    const auto fraction = model_.modelProgress ? model_.modelProgress() : std::nullopt;
    return fraction ? QVariant(*fraction) : QVariant();
}

void LiveTranscriptViewModel::retryModel()
{
    if (model_.retryModel) model_.retryModel();
}

} // namespace vellumo

#include "navigation/qt/NavigationViewModel.h"

#include "common/qt/QmlSingleton.h"
#include "navigation/NavigationModel.h"

namespace vellumo {

namespace {

QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

QVariant focusMap(const std::optional<TranscriptFocus>& focus)
{
    if (!focus) return {};
    const bool citation = focus->placement.kind == TranscriptFocus::Placement::Kind::citation;
    return QVariantMap{{QStringLiteral("session"), QString::fromStdString(focus->session)},
                       {QStringLiteral("startMs"), QVariant::fromValue<qint64>(focus->startMs)},
                       {QStringLiteral("label"), focus->label ? QVariant(QString::fromStdString(*focus->label)) : QVariant()},
                       {QStringLiteral("placement"), citation ? QStringLiteral("citation") : QStringLiteral("handover")},
                       {QStringLiteral("atBottom"), focus->placement.atBottom},
                       {QStringLiteral("request"), QString::fromStdString(focus->request)}};
}

} // namespace

NavigationViewModel::NavigationViewModel(NavigationModel& model, QObject* parent) : QObject(parent), model_(model)
{
    const auto tell = [this](auto... emits) { return [this, emits...] { (Q_EMIT(this->*emits)(), ...); }; };
    using Self = NavigationViewModel;
    unobserve_ = {model.area().observeChanges(tell(&Self::areaChanged, &Self::showsMeetingDetailChanged)),
                  model.meeting().observeChanges(tell(&Self::meetingChanged, &Self::showsMeetingDetailChanged)),
                  model.listAnchor().observeChanges(tell(&NavigationViewModel::listAnchorChanged)),
                  model.showsRecorder().observeChanges(tell(&NavigationViewModel::showsRecorderChanged)),
                  model.liveMeeting().observeChanges(tell(&NavigationViewModel::liveMeetingChanged)),
                  model.transcriptFocus().observeChanges(tell(&NavigationViewModel::transcriptFocusChanged)),
                  model.stopHandover().observeChanges(tell(&NavigationViewModel::stopHandoverChanged))};
}

NavigationViewModel* NavigationViewModel::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlSingleton<NavigationViewModel>::take(engine);
}

NavigationViewModel::~NavigationViewModel()
{
    for (auto& remove : unobserve_) remove();
}

QString NavigationViewModel::area() const
{
    const auto name = toString(model_.area()());
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
QString NavigationViewModel::meeting() const { return text(model_.meeting()()); }
QString NavigationViewModel::listAnchor() const { return text(model_.listAnchor()()); }
bool NavigationViewModel::showsRecorder() const { return model_.showsRecorder()(); }
QString NavigationViewModel::liveMeeting() const { return text(model_.liveMeeting()()); }
bool NavigationViewModel::showsMeetingDetail() const { return model_.showsMeetingDetail(); }

QVariant NavigationViewModel::transcriptFocus() const { return focusMap(model_.transcriptFocus()()); }
QVariant NavigationViewModel::stopHandover() const { return focusMap(model_.stopHandover()()); }

void NavigationViewModel::clearTranscriptFocus() { model_.clearTranscriptFocus(); }

void NavigationViewModel::setRecorderPlace(const QVariant& place)
{
    const auto fields = place.toMap();
    const auto session = fields.value(QStringLiteral("session")).toString();
    bool isNumber = false;
    const auto startMs = fields.value(QStringLiteral("startMs")).toLongLong(&isNumber);
    if (session.isEmpty() || !isNumber || startMs < 0) {
        model_.setRecorderPlace(std::nullopt);
        return;
    }
    model_.setRecorderPlace(TranscriptFocus::make(
        session.toStdString(), startMs,
        TranscriptFocus::Placement::handover(fields.value(QStringLiteral("atBottom")).toBool())));
}

void NavigationViewModel::clearStopHandover() { model_.clearStopHandover(); }

void NavigationViewModel::go(const QString& area)
{
    if (auto known = navigationAreaFromString(area.toStdString())) model_.go(*known);
}

void NavigationViewModel::openMeeting(const QString& meeting)
{
    if (!meeting.isEmpty()) model_.openMeeting(meeting.toStdString());
}

void NavigationViewModel::closeMeeting()
{
    model_.setMeeting(std::nullopt);
    model_.clearStopHandover();
}

void NavigationViewModel::openRecorder() { model_.setShowsRecorder(true); }

} // namespace vellumo

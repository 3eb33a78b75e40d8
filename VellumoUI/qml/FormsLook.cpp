#include "FormsLook.h"

#include "forms/FormsPresentation.h"

#include <QKeySequence>
#include <QVariantList>

namespace vellumo::ui {

namespace {

std::optional<std::string> optionalText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

ModelFileState stateFrom(const QVariantMap& map)
{
    const QString kind = map.value(QStringLiteral("kind")).toString();
    const std::string size = map.value(QStringLiteral("size")).toString().toStdString();
    const auto detail = optionalText(map.value(QStringLiteral("detail")));
    if (kind == QLatin1String("notDownloaded")) return ModelFileState::notDownloaded(size, detail);
    if (kind == QLatin1String("downloading")) return ModelFileState::downloading(map.value(QStringLiteral("fraction")).toDouble(), size);
    if (kind == QLatin1String("incomplete")) return ModelFileState::incomplete(size, detail);
    if (kind == QLatin1String("ready")) return ModelFileState::ready(size);
    return ModelFileState::checking();
}

} // namespace

QVariantMap FormsLook::settingsRow(const QString& style, bool isDisabled, bool hasReason, bool isIndented) const
{
    const auto descriptionStyle = style == QLatin1String("command") ? SettingsDescriptionStyle::command
        : style == QLatin1String("failed")                           ? SettingsDescriptionStyle::failed
                                                                     : SettingsDescriptionStyle::prose;
    const auto look = settingsRowLook(descriptionStyle, isDisabled, hasReason, isIndented);
    return {{QStringLiteral("monospaced"), look.monospaced},         {QStringLiteral("failureColour"), look.failureColour},
            {QStringLiteral("singleLine"), look.singleLine},         {QStringLiteral("contentOpacity"), look.contentOpacity},
            {QStringLiteral("leadingInset"), look.leadingInset},     {QStringLiteral("showsLockPill"), look.showsLockPill}};
}

QVariantMap FormsLook::choiceCard(bool isSelected, bool isDisabled) const
{
    const auto look = choiceCardLook(isSelected, isDisabled);
    return {{QStringLiteral("fill"), QString::fromLatin1(look.fill)},
            {QStringLiteral("border"), QString::fromLatin1(look.border)},
            {QStringLiteral("borderWidth"), look.borderWidth},
            {QStringLiteral("tileFill"), QString::fromLatin1(look.tileFill)},
            {QStringLiteral("radioOn"), look.radioOn},
            {QStringLiteral("labelOpacity"), look.labelOpacity},
            {QStringLiteral("pressable"), look.pressable}};
}

double FormsLook::radioDot(double size) const { return radioDotDiameter(size); }

QVariantMap FormsLook::toolChoice(const QVariantMap& row, int index, const QVariant& selected) const
{
    ToolChoiceRow tool;
    tool.id = row.value(QStringLiteral("id")).toString().toStdString();
    tool.isReady = row.value(QStringLiteral("isReady")).toBool();
    tool.isMuted = row.value(QStringLiteral("isMuted")).toBool();
    tool.hasActionTitle = !row.value(QStringLiteral("actionTitle")).toString().isEmpty();
    tool.hasAction = row.value(QStringLiteral("action")).isValid() && !row.value(QStringLiteral("action")).isNull();
    const auto look = toolChoiceLook(tool, static_cast<std::size_t>(std::max(index, 0)), optionalText(selected));
    const char* accessory = look.accessory == ToolChoiceLook::Accessory::readyBadge ? "readyBadge"
        : look.accessory == ToolChoiceLook::Accessory::actionButton                 ? "actionButton"
                                                                                    : "none";
    return {{QStringLiteral("isSelected"), look.isSelected},       {QStringLiteral("pickable"), look.pickable},
            {QStringLiteral("radioOpacity"), look.radioOpacity},   {QStringLiteral("rowOpacity"), look.rowOpacity},
            {QStringLiteral("accessory"), QString::fromLatin1(accessory)}, {QStringLiteral("ghostButton"), look.ghostButton},
            {QStringLiteral("dividerAbove"), look.dividerAbove}};
}

QVariantMap FormsLook::modelFileRow(const QVariantMap& state, bool canDownload, bool canRemove, const QVariant& downloadReason,
                                    const QVariant& removeReason) const
{
    const auto look = modelFileRowLook(stateFrom(state), canDownload, canRemove, optionalText(downloadReason), optionalText(removeReason));
    QVariantList pills;
    for (const auto& pill : look.lockPills)
        pills.append(QString::fromStdString(pill));
    return {{QStringLiteral("status"), QString::fromStdString(look.status)},
            {QStringLiteral("statusTertiary"), look.statusTertiary},
            {QStringLiteral("progress"), look.progress ? *look.progress : -1.0},
            {QStringLiteral("downloadButton"), look.downloadButton},
            {QStringLiteral("finishButton"), look.finishButton},
            {QStringLiteral("removeButton"), look.removeButton},
            {QStringLiteral("lockPills"), pills}};
}

QString FormsLook::percent(double fraction) const { return QString::fromStdString(percentText(fraction)); }

QString FormsLook::labelDetail(const QString& label, const QString& detail) const
{
    return QString::fromStdString(FormsCopy::labelDetail(label.toStdString(), detail.toStdString()));
}

QString FormsLook::text(const QString& name) const
{
    std::string out;
    if (name == QLatin1String("download")) out = FormsCopy::download();
    else if (name == QLatin1String("finish")) out = FormsCopy::finish();
    else if (name == QLatin1String("remove")) out = FormsCopy::remove();
    else if (name == QLatin1String("toolReady")) out = FormsCopy::toolReady();
    else if (name == QLatin1String("connected")) out = FormsCopy::connected();
    else if (name == QLatin1String("throughHelper")) out = FormsCopy::throughHelper();
    else if (name == QLatin1String("disconnect")) out = FormsCopy::disconnect();
    return QString::fromStdString(out);
}

QString FormsLook::editKeys(const QString& action) const
{
    static const std::pair<const char*, QKeySequence::StandardKey> actions[] = {
        {"undo", QKeySequence::Undo}, {"redo", QKeySequence::Redo},   {"cut", QKeySequence::Cut},
        {"copy", QKeySequence::Copy}, {"paste", QKeySequence::Paste}, {"selectAll", QKeySequence::SelectAll},
    };
    for (const auto& [name, key] : actions) {
        if (action != QLatin1String(name)) continue;
        const auto bindings = QKeySequence::keyBindings(key);
        return bindings.isEmpty() ? QString() : bindings.first().toString(QKeySequence::NativeText);
    }
    return {};
}

} // namespace vellumo::ui

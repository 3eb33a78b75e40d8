#include "ConversationLook.h"

#include "conversation/AskPillFace.h"

#include <QKeySequence>

namespace vellumo::ui {

bool ConversationLook::canSubmit(const QString& draft, bool isEnabled, bool isWorking) const
{
    return askCanSubmit(draft.toStdString(), isEnabled, isWorking);
}

QVariantMap ConversationLook::pillLabel(const QString& kind, const QString& question, int elapsedSeconds, bool isSlow, int count) const
{
    const auto label = askPillLabel(kind.toStdString(), question.toStdString(), elapsedSeconds, isSlow, count);
    const char* trailing = label.trailing == AskPillLabel::Trailing::unread ? "unread"
        : label.trailing == AskPillLabel::Trailing::elapsed                 ? "elapsed"
                                                                            : "shortcut";
    return {{QStringLiteral("text"), QString::fromStdString(label.text)},
            {QStringLiteral("trailing"), QString::fromLatin1(trailing)},
            {QStringLiteral("trailingText"), QString::fromStdString(label.trailingText)},
            {QStringLiteral("isSlow"), label.isSlow},
            {QStringLiteral("isMachine"), label.isMachine}};
}

QString ConversationLook::shortcutHint() const { return QKeySequence(Qt::CTRL | Qt::Key_0).toString(QKeySequence::NativeText); }

QString ConversationLook::text(const QString& name) const
{
    std::string out;
    if (name == QLatin1String("placeholder")) out = askPlaceholder();
    else if (name == QLatin1String("machineDescription")) out = askMachineDescription();
    else if (name == QLatin1String("answeringShort")) out = askAnsweringShort();
    else if (name == QLatin1String("workingLabel")) out = askWorkingLabel();
    else if (name == QLatin1String("workingValue")) out = askWorkingValue();
    else if (name == QLatin1String("submit")) out = askSubmitLabel();
    return QString::fromStdString(out);
}

} // namespace vellumo::ui

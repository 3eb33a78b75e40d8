#pragma once

#include "tokens/Typography.h"

#include <QFont>
#include <QString>

#include <functional>
#include <map>
#include <string>

namespace vellumo::ui {

// Registers the seven bundled faces with Qt once per process and builds the fonts of the
// text styles. A face that fails is reported once and its styles use the system font.
class FontRegistry {
public:
    // Where the failure message goes; the program hands it to its log. Without one it goes
    // to Qt's warning output.
    using FailureReport = std::function<void(const std::string& message)>;
    static void setFailureReport(FailureReport report);

    // Registers on first use; true when every face registered.
    static bool isRegistered();
    // Registers the faces found under `folder` ("<face>.ttf", or in its "Fonts"
    // subfolder); the failures in table order.
    static std::vector<FontRegistration::FaceFailure> registerAll(const QString& folder);
    // The family Qt gave a registered face, or none.
    static std::optional<QString> family(std::string_view face);

    static QFont font(const TypeStyle& style);

    static constexpr const char* bundleFolder = ":/vellumo/VellumoCore_VellumoUI.bundle";
};

} // namespace vellumo::ui

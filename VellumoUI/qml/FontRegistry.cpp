#include "qml/FontRegistry.h"

#include <QFile>
#include <QFontDatabase>
#include <QMutex>
#include <QtGlobal>

#include <utility>

namespace vellumo::ui {

namespace {

QMutex registryMutex;

FontRegistry::FailureReport& failureReport()
{
    static FontRegistry::FailureReport report;
    return report;
}
std::map<std::string, QString, std::less<>>& families()
{
    static std::map<std::string, QString, std::less<>> map;
    return map;
}

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

} // namespace

std::vector<FontRegistration::FaceFailure> FontRegistry::registerAll(const QString& folder)
{
    std::vector<FontRegistration::FaceFailure> failures;
    for (std::string_view face : FontRegistration::faces) {
        const QString name = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())) + ".ttf";
        QString path = folder + "/" + name;
        if (!QFile::exists(path)) {
            path = folder + "/Fonts/" + name;
        }
        if (!QFile::exists(path)) {
            failures.push_back({std::string(face), "not found in Bundle.module"});
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList registered = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (registered.isEmpty()) {
            failures.push_back({std::string(face), "Qt rejected the font"});
            continue;
        }
        QMutexLocker lock(&registryMutex);
        families()[std::string(face)] = registered.first();
    }
    if (auto message = FontRegistration::failureMessage(failures)) {
        FailureReport report;
        {
            QMutexLocker lock(&registryMutex);
            report = failureReport();
        }
        if (report) {
            report(*message);
        } else {
            qWarning("%s", message->c_str());
        }
    }
    return failures;
}

void FontRegistry::setFailureReport(FailureReport report)
{
    QMutexLocker lock(&registryMutex);
    failureReport() = std::move(report);
}

bool FontRegistry::isRegistered()
{
    static const bool registered = registerAll(QString::fromLatin1(bundleFolder)).empty();
    return registered;
}

std::optional<QString> FontRegistry::family(std::string_view face)
{
    QMutexLocker lock(&registryMutex);
    auto found = families().find(face);
    if (found == families().end()) {
        return std::nullopt;
    }
    return found->second;
}

QFont FontRegistry::font(const TypeStyle& style)
{
    QFont font;
    if (style.spec.bundledFace) {
        isRegistered();
        if (auto registered = family(*style.spec.bundledFace)) {
            font.setFamilies({*registered});
        }
        // Each bundled face is a family of its own; its weight is the face's.
        font.setWeight(QFont::Normal);
        if (style.spec.bundledFace->find("Light") != std::string::npos) {
            font.setWeight(QFont::Light);
        } else if (style.spec.bundledFace->find("SemiBold") != std::string::npos) {
            font.setWeight(QFont::DemiBold);
        } else if (style.spec.bundledFace->find("Medium") != std::string::npos) {
            font.setWeight(QFont::Medium);
        }
    } else {
        font.setWeight(qtWeight(style.spec.weight));
    }
    // Sizes are in points of the interface, which Qt Quick draws as device-independent pixels.
    font.setPixelSize(static_cast<int>(style.spec.size));
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking);
    if (style.isUppercased) {
        font.setCapitalization(QFont::AllUppercase);
    }
    return font;
}

} // namespace vellumo::ui

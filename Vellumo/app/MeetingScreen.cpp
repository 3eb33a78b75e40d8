#include "app/MeetingScreen.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace vellumo {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// QFileDialog goes through the desktop portal where the platform theme offers one. The save
// panel asks before it replaces a file; a folder's clashing files are asked about here.
class DesktopPanels : public MeetingExportPanels {
public:
    std::optional<std::filesystem::path> chooseSaveFile(const std::string& title, const std::string& suggestedName,
                                                        const std::string& extension) override
    {
        const auto start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + fromStd(suggestedName);
        const auto chosen = QFileDialog::getSaveFileName(nullptr, fromStd(title), start, QStringLiteral("*.") + fromStd(extension));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string&) override
    {
        const auto chosen = QFileDialog::getExistingDirectory(nullptr, fromStd(title));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    }
    bool confirmReplace(const std::vector<std::string>& names) override
    {
        QStringList list;
        for (const auto& name : names) list << fromStd(name);
        return QMessageBox::question(nullptr, QString(), list.join(QStringLiteral("\n")),
                                     QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
    }
    void reveal(const std::filesystem::path& item) override
    {
        const auto url = QUrl::fromLocalFile(fromStd(item.string())).toString();
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowItems"));
        message << QStringList{url} << QString();
        const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // No file manager on the bus: open the folder that holds the item.
            const auto folder = std::filesystem::is_directory(item) ? item : item.parent_path();
            QDesktopServices::openUrl(QUrl::fromLocalFile(fromStd(folder.string())));
        }
    }
    void alert(const std::string& title, const std::string& message) override
    {
        QMessageBox::warning(nullptr, fromStd(title), fromStd(message));
    }
};

} // namespace

std::shared_ptr<MeetingExportPanels> MeetingScreen::desktopPanels() { return std::make_shared<DesktopPanels>(); }

} // namespace vellumo

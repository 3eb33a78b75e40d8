#include "app/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace vellumo {

namespace {

QUrl fileUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

void callFileManager(const char* method, const std::filesystem::path& path, const std::filesystem::path& fallback)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
    message << QStringList{fileUrl(path).toString()} << QString();
    if (QDBusConnection::sessionBus().call(message, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(fileUrl(fallback));
}

} // namespace

void FileManager::reveal(const std::filesystem::path& item)
{
    callFileManager("ShowItems", item, std::filesystem::is_directory(item) ? item : item.parent_path());
}

void FileManager::open(const std::filesystem::path& folder) { callFileManager("ShowFolders", folder, folder); }

} // namespace vellumo

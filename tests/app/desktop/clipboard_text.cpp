// Prints the desktop's clipboard text and ends: a program of another client of the X server,
// for desktop tests that check what the program copied.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::fputs(QGuiApplication::clipboard()->text().toStdString().c_str(), stdout);
    return 0;
}

#pragma once

#include <QApplication>

namespace vellumo {

// The one QApplication the tray tests share, made on first use and kept for the process.
inline void ensureTrayApplication()
{
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

} // namespace vellumo

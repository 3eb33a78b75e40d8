#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <map>

namespace vellumo {

// The instance a QML_SINGLETON view model gives each engine. Its owner (the composition root,
// or a test) makes the view model over its model and installs it in the engine before loading
// any QML; the type's `create` then hands it over. The owner keeps it, and the engine goes first.
template <typename T>
class QmlSingleton {
public:
    static void install(QQmlEngine& engine, T& instance)
    {
        instances()[&engine] = &instance;
        QObject::connect(&engine, &QObject::destroyed, [key = &engine] { instances().erase(key); });
    }

    // For the type's `create`: the installed instance, else none (QML reports the type as failed).
    static T* take(QQmlEngine* engine)
    {
        const auto found = instances().find(engine);
        if (found == instances().end() || !found->second) {
            qWarning("vellumo: no %s was installed in this QML engine", T::staticMetaObject.className());
            return nullptr;
        }
        QJSEngine::setObjectOwnership(found->second, QJSEngine::CppOwnership);
        return found->second;
    }

private:
    static std::map<QQmlEngine*, QPointer<T>>& instances()
    {
        static std::map<QQmlEngine*, QPointer<T>> map;
        return map;
    }
};

} // namespace vellumo

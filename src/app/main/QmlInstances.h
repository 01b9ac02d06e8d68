#pragma once

#include <QJSEngine>
#include <QQmlEngine>

namespace qf {

// The objects that QML singletons of one engine stand for. The program installs the container's
// objects before it loads QML; an engine without them (tests, tools) gets defaults of its own.
template <typename T>
void installInEngine(QQmlEngine &engine, T *object) {
    engine.setProperty(T::staticMetaObject.className(), QVariant::fromValue<QObject *>(object));
}

template <typename T>
T *installedInEngine(const QQmlEngine *engine) {
    return qobject_cast<T *>(engine->property(T::staticMetaObject.className()).template value<QObject *>());
}

// The installed object, or one made by makeDefault, owned by the engine and installed.
// QML must never delete the object it gets: the container owns installed ones.
template <typename T, typename MakeDefault>
T *singletonFor(QQmlEngine *engine, MakeDefault makeDefault) {
    T *object = installedInEngine<T>(engine);
    if (!object) {
        object = makeDefault(engine);
        installInEngine(*engine, object);
    }
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace qf

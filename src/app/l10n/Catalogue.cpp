/*
 * Parses catalogue files into keyed texts and looks them up, going on to the fallback for missing
 * keys. bundled loads a catalogue and its fallback from the program's resources, keeps them in one
 * cache under a lock and hands out shared, read-only pointers.
 */
#include "l10n/Catalogue.h"

#include "common/utils/Json.h"

#include <QFile>
#include <mutex>

namespace qf {

std::shared_ptr<const Catalogue> Catalogue::fromJson(const QString &localeName, const QByteArray &utf8,
                                                     std::shared_ptr<const Catalogue> fallback) {
    Json object;
    try {
        object = json::parseObject(utf8);
    } catch (const FormatError &error) {
        throw CatalogueError("catalogue " + localeName.toStdString() + ": " + error.what());
    }
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->localeName_ = localeName;
    catalogue->fallback_ = std::move(fallback);
    for (const auto &[key, value] : object.items()) {
        // One value that is not a string rejects the whole catalogue.
        if (!value.is_string())
            throw CatalogueError("catalogue " + localeName.toStdString() + ": " + key + " is not a text");
        const QString name = json::toQString(key);
        catalogue->keys_.append(name);
        catalogue->texts_.insert(name, json::toQString(value.get<std::string>()));
    }
    return catalogue;
}

QString Catalogue::resourcePath(const QString &localeName) {
    return QStringLiteral(":/l10n/catalogues/") + localeName + QStringLiteral(".json");
}

std::shared_ptr<const Catalogue> Catalogue::bundled(const QString &localeName) {
    // Recursive, because loading a fallback below calls bundled again with the lock held.
    static std::recursive_mutex mutex;
    static QHash<QString, std::shared_ptr<const Catalogue>> cache;
    const std::lock_guard lock(mutex);
    if (auto cached = cache.value(localeName))
        return cached;

    QFile file(resourcePath(localeName));
    if (!file.open(QIODevice::ReadOnly))
        throw CatalogueError("no catalogue for " + localeName.toStdString());
    std::shared_ptr<const Catalogue> fallback;
    // For "zh_Hant" the separator is at 2, so "zh" is loaded first; a name without an underscore
    // gets no fallback.
    if (const qsizetype separator = localeName.indexOf(QLatin1Char('_')); separator > 0)
        fallback = bundled(localeName.left(separator));
    auto catalogue = fromJson(localeName, file.readAll(), std::move(fallback));
    // Reached only on success, so a failed load is tried again next time.
    cache.insert(localeName, catalogue);
    return catalogue;
}

std::optional<QString> Catalogue::ownText(const QString &key) const {
    const auto found = texts_.constFind(key);
    if (found == texts_.constEnd())
        return std::nullopt;
    return *found;
}

QString Catalogue::text(const QString &key) const {
    // An own text that is empty still counts and stops the search.
    if (auto own = ownText(key))
        return *own;
    return fallback_ ? fallback_->text(key) : QString();
}

} // namespace qf

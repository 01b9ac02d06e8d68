#include "features/transfer/data/SharedFilesRepository.h"

#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/PreferencesStore.h"

namespace qf {

QList<SharedFile> SharedFilesRepository::getSharedFiles() const {
    const auto stored = store_.getString(QLatin1String(storageKey));
    if (!stored || stored->isEmpty())
        return {};
    if (*stored == decodedText_)
        return decodedItems_;

    QList<SharedFile> items;
    bool hadPlainPin = false;
    bool damaged = false;
    try {
        const Json list = json::parse(stored->toUtf8());
        if (!list.is_array())
            throw FormatError(QStringLiteral("shared items must be a JSON array"));
        for (const Json &element : list) {
            // One damaged item costs only itself.
            try {
                items.append(SharedFile::fromJson(element, &hadPlainPin));
            } catch (const FormatError &) {
                damaged = true;
                logger(lcSharing()).warning(QStringLiteral("⚠️ Skipped a damaged shared item"), std::current_exception());
            }
        }
    } catch (const FormatError &) {
        damaged = true;
        logger(lcSharing()).error(QStringLiteral("❌ Stored shared items are damaged"), std::current_exception());
    }

    if (damaged) {
        // The damaged text is kept under "shared_files_damaged" before the list is rewritten
        // with the good items; without that copy the text stays where it is.
        try {
            keepDamagedValue(store_, QLatin1String(storageKey), *stored);
            if (items.isEmpty())
                store_.remove(QLatin1String(storageKey));
            else
                write(items);
            return items;
        } catch (...) {
            logger(lcSharing()).warning(QStringLiteral("⚠️ Could not keep the damaged shared items"), std::current_exception());
        }
        decodedText_ = *stored;
        decodedItems_ = items;
        return items;
    }

    if (hadPlainPin) {
        try {
            write(items);
        } catch (...) {
            logger(lcSharing()).warning(QStringLiteral("⚠️ Could not rewrite shared items with hashed PINs"), std::current_exception());
        }
        return items;
    }
    decodedText_ = *stored;
    decodedItems_ = items;
    return items;
}

void SharedFilesRepository::addSharedFile(const SharedFile &item) { addSharedFiles({item}); }

void SharedFilesRepository::addSharedFiles(const QList<SharedFile> &newItems) {
    QList<SharedFile> items = getSharedFiles();
    items.append(newItems);
    write(items);
}

void SharedFilesRepository::removeSharedFile(const QString &id) {
    QList<SharedFile> items = getSharedFiles();
    items.removeIf([&](const SharedFile &item) { return item.id == id; });
    write(items);
}

void SharedFilesRepository::clearSharedFiles() { store_.remove(QLatin1String(storageKey)); }

void SharedFilesRepository::write(const QList<SharedFile> &items) const {
    Json list = Json::array();
    for (const SharedFile &item : items)
        list.push_back(item.toJson());
    store_.setString(QLatin1String(storageKey), QString::fromUtf8(json::dump(list)));
}

} // namespace qf

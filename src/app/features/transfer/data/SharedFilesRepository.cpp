/*
 * Keeps a list of shared items as one JSON text in the preferences store, and turns plain PINs in
 * it into hashes. Reads go through readStored, which decodes the text or reuses the last decoding,
 * and reports whether a rewrite is still due. Changes take the whole list from getSharedFiles,
 * alter it in memory and store it again through write. The mutable decoded fields are a cache
 * keyed by the text itself, so a write needs no explicit invalidation.
 */
#include "features/transfer/data/SharedFilesRepository.h"

#include "common/crypto/PinHash.h"
#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/PreferencesStore.h"

namespace qf {

QList<SharedFile> SharedFilesRepository::getSharedFiles() const {
    bool hadPlainPin = false;
    QList<SharedFile> items = readStored(&hadPlainPin);
    if (hadPlainPin)
        rewriteWithHashedPins(items); // start-up normally did this already
    return items;
}

bool SharedFilesRepository::migratePlainPins() {
    bool hadPlainPin = false;
    const QList<SharedFile> items = readStored(&hadPlainPin);
    return hadPlainPin && rewriteWithHashedPins(items);
}

// Leaves the flag untouched when nothing is stored, so callers must set it to false first.
QList<SharedFile> SharedFilesRepository::readStored(bool *hadPlainPin) const {
    const auto stored = store_.getString(QLatin1String(storageKey));
    if (!stored || stored->isEmpty())
        return {};
    // An empty text has returned above, so the initial empty cache can never match here.
    if (*stored == decodedText_) {
        *hadPlainPin = decodedHadPlainPin_;
        return decodedItems_;
    }

    QList<SharedFile> items;
    bool plain = false;
    bool damaged = false;
    try {
        const Json list = json::parse(stored->toUtf8());
        if (!list.is_array())
            throw FormatError(QStringLiteral("shared items must be a JSON array"));
        for (const Json &element : list) {
            // One damaged item costs only itself.
            try {
                SharedFile item = SharedFile::fromJson(element);
                if (!item.pinHash) {
                    // Older versions stored the PIN itself.
                    const auto plainPin = json::optionalString(element, "pin");
                    if (plainPin && !plainPin->isEmpty()) {
                        item.pinHash = pinhash::hash(*plainPin);
                        plain = true;
                    }
                }
                items.append(std::move(item));
            } catch (const FormatError &) {
                // With three elements of which the second fails, items holds the first and third,
                // and the repair below stores those two.
                damaged = true;
                logger(lcSharing())
                    .warning(QStringLiteral("⚠️ Skipped a damaged shared item"), std::current_exception());
            }
        }
    } catch (const FormatError &) {
        // Text that is no JSON array lands here with items still empty, so the repair removes the
        // key.
        damaged = true;
        logger(lcSharing()).error(QStringLiteral("❌ Stored shared items are damaged"), std::current_exception());
    }

    if (damaged) {
        // The damaged text is kept under "shared_files_damaged" before the list is rewritten
        // with the good items (hashed on the way); without that copy the text stays as it is.
        try {
            // Must come before the remove or write: if it throws, the stored text has not been
            // touched yet.
            keepDamagedValue(store_, QLatin1String(storageKey), *stored);
            if (items.isEmpty())
                store_.remove(QLatin1String(storageKey));
            else
                write(items);
            *hadPlainPin = false;
            return items;
        } catch (...) {
            logger(lcSharing())
                .warning(QStringLiteral("⚠️ Could not keep the damaged shared items"), std::current_exception());
        }
    }
    // Kept even for a text with plain PINs, so that each is hashed once, not on every read.
    decodedText_ = *stored;
    decodedItems_ = items;
    // After a failed repair this stays false, or getSharedFiles would overwrite the damaged text
    // without a copy. A true value stays cached, so a failed PIN rewrite is tried again on the
    // next read.
    decodedHadPlainPin_ = plain && !damaged;
    *hadPlainPin = decodedHadPlainPin_;
    return items;
}

// Swallows every exception, so getSharedFiles can still return its decoded items when the store
// fails.
bool SharedFilesRepository::rewriteWithHashedPins(const QList<SharedFile> &items) const {
    try {
        write(items);
        return true;
    } catch (...) {
        logger(lcSharing())
            .warning(QStringLiteral("⚠️ Could not rewrite shared items with hashed PINs"),
                     std::current_exception());
        return false;
    }
}

void SharedFilesRepository::addSharedFile(const SharedFile &item) { addSharedFiles({item}); }

void SharedFilesRepository::addSharedFiles(const QList<SharedFile> &newItems) {
    QList<SharedFile> items = getSharedFiles();
    // Ids are not compared here, so an item with an existing id is added beside it;
    // removeSharedFile then drops both.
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

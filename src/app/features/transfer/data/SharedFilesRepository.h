#pragma once

#include "features/transfer/domain/SharedFile.h"

#include <QList>

namespace qf {

class PreferencesStore;

// The list of shared items, kept in the preferences store under "shared_files". Every call reads
// the stored text afresh, so a list another process stored is seen too; only the decoding of an
// unchanged text is reused.
class SharedFilesRepository {
public:
    static constexpr const char *storageKey = "shared_files";

    explicit SharedFilesRepository(PreferencesStore &store) : store_(store) {}

    // The stored list. Damaged items are skipped (logged) and the damaged text is kept under
    // "shared_files_damaged" before the good items are written back. A list that still carries
    // plain PINs is rewritten with hashes.
    QList<SharedFile> getSharedFiles() const;

    void addSharedFile(const SharedFile &item);
    void addSharedFiles(const QList<SharedFile> &items);
    void removeSharedFile(const QString &id);
    void clearSharedFiles();

    // Rewrites a stored list that still carries plain PINs with hashed ones; start-up calls it
    // once, so that no request pays for hashing. Gives whether it rewrote; a failing store is
    // logged, not thrown.
    bool migratePlainPins();

private:
    QList<SharedFile> readStored(bool *hadPlainPin) const;
    bool rewriteWithHashedPins(const QList<SharedFile> &items) const;
    void write(const QList<SharedFile> &items) const;

    PreferencesStore &store_;
    mutable QString decodedText_;
    mutable QList<SharedFile> decodedItems_;
    mutable bool decodedHadPlainPin_ = false;
};

} // namespace qf

#pragma once

#include "features/transfer/domain/SharedFile.h"

#include <QList>

namespace qf {

class PreferencesStore;

// The list of shared items, kept in the preferences store under "shared_files". Nothing is held
// in memory: every call reads the stored list afresh, so the file server always sees the latest.
class SharedFilesRepository {
public:
    static constexpr const char *storageKey = "shared_files";

    explicit SharedFilesRepository(PreferencesStore &store) : store_(store) {}

    // The stored list; a damaged list is logged, removed and read as empty. A list that still
    // carries plain PINs is rewritten with hashes straight away.
    QList<SharedFile> getSharedFiles() const;

    void addSharedFile(const SharedFile &item);
    void addSharedFiles(const QList<SharedFile> &items);
    void removeSharedFile(const QString &id);
    void clearSharedFiles();

private:
    void write(const QList<SharedFile> &items) const;

    PreferencesStore &store_;
};

} // namespace qf

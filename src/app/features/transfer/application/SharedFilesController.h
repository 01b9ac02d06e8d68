#pragma once

#include "features/transfer/domain/SharedFile.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <optional>

namespace qf {

class SharedFilesRepository;

// What one share did: the items it added, and the paths it left out (not regular files).
struct ShareOutcome {
    QList<SharedFile> shared;
    QStringList skipped;
};

struct SharedFilesState {
    QList<SharedFile> files; // in stored order

    SharedFilesState copyWith(QList<SharedFile> newFiles) const { return {std::move(newFiles)}; }
};

// Shares files and typed texts, removes shared items and publishes the stored list. Reading
// file sizes, hashing PINs and writing texts run on a worker thread, in call order; the list is stored and
// published on the controller's thread, after which the file server offers the items.
class SharedFilesController : public QObject {
    Q_OBJECT
public:
    // Called once an operation ends: null on success, else the failure (already logged).
    using Done = std::function<void(std::exception_ptr)>;
    using ShareDone = std::function<void(const ShareOutcome &, std::exception_ptr)>;

    // Throws std::logic_error("SharedFilesRepository not initialized") without a repository.
    // Typed texts are written into textFolder, which only this user may enter.
    SharedFilesController(SharedFilesRepository *repository, QString textFolder, QObject *parent = nullptr);

    const SharedFilesState &state() const { return state_; }
    const QString &textFolder() const { return textFolder_; }

    // Paths that are not regular files are skipped with a warning; nothing is stored when none is left.
    void shareFiles(const QStringList &paths, const std::optional<QString> &pin, Done done = {});
    // The same, telling what was shared and what was skipped.
    void shareFiles(const QStringList &paths, const std::optional<QString> &pin, ShareDone done);
    void shareText(const QString &text, const std::optional<QString> &pin, Done done = {});
    // A removed text item's file goes with it. Both throw when the store refuses the change.
    void removeSharedFile(const QString &id);
    void clearAllSharedFiles();

    // For QML: failures arrive as operationFailed.
    Q_INVOKABLE void share(const QStringList &paths, const QString &pin);
    Q_INVOKABLE void shareTypedText(const QString &text, const QString &pin);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void clearAll();

Q_SIGNALS:
    void stateChanged();
    void operationFailed(const QString &message);

private:
    void load();
    void finish(const Done &done, std::exception_ptr failure);
    void deleteTextFiles(const QList<SharedFile> &items) const;

    SharedFilesRepository &repository_;
    QString textFolder_;
    SharedFilesState state_;
    qint64 lastTextMs_ = 0;
    // One thread: operations end in the order they were asked for.
    QThreadPool worker_;
};

} // namespace qf

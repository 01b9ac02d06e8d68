#pragma once

#include <QFile>
#include <QFileSystemWatcher>
#include <QList>
#include <QString>
#include <memory>

namespace qf::http {

// Regular files opened for serving, a few of them kept open with their size so that a run of
// requests for parts of one file does not open and inspect it again for each. A kept file is
// let go as soon as the system reports it changed, moved or went away, and the least recently
// used one when more are asked for.
class OpenFileCache {
public:
    struct OpenFile {
        std::shared_ptr<QFile> file; // open for reading, shared by the responses that read it
        qint64 size = 0;
        // Of the open file as it is now: "\"inode-size-mtime\"" in hexadecimal (mtime in ns),
        // and the modification time in seconds since the epoch.
        QByteArray etag;
        qint64 modifiedAt = 0;
    };

    static constexpr qsizetype capacity = 16;

    OpenFileCache();

    // The file at `path` when it is a regular file, or no file when there is none; throws when
    // it exists but cannot be opened. Size and validator are read from the open file each time,
    // so they always describe the bytes it serves, also before a change was reported.
    OpenFile open(const QString &path);

private:
    struct Entry {
        QString path;
        OpenFile open;
    };
    void forget(const QString &path);

    QFileSystemWatcher watcher_;
    QList<Entry> entries_; // most recently used last
};

} // namespace qf::http

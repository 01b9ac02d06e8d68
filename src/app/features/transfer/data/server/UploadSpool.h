#pragma once

#include "platform/ConfinedDirectory.h"

#include <QString>
#include <memory>

namespace qf::http {

// An upload on its way to the download folder. The bytes go to a file without a name in that
// folder, so an upload that is refused or cut off leaves nothing behind; commit() gives it a
// free name there, never replacing an existing file or writing through a link. Where the file
// system has no nameless files, a hidden named file stands in; removeStaleFiles() clears those
// a crash left behind. Everything happens beneath the folder as it was opened: a folder moved
// or replaced by a link meanwhile still gets the file, and nothing else does.
class UploadSpool {
public:
    // Throws on failure.
    explicit UploadSpool(std::shared_ptr<ConfinedDirectory> directory);
    ~UploadSpool();
    UploadSpool(const UploadSpool &) = delete;
    UploadSpool &operator=(const UploadSpool &) = delete;

    void write(const char *data, qint64 size); // throws on failure
    // Links the file as fittingName(name), or as "stem (1).ext", "stem (2).ext", ... when that
    // is taken. Returns the full path, in the place the folder has now.
    QString commit(const QString &name);

    // The n-th name tried for `name`: n = 0 is the name itself.
    static QString candidateName(const QString &name, int n);
    // `name` cut at a character boundary, keeping a short extension, so that every candidate
    // name of it fits a file name of the file system (255 bytes).
    static QString fittingName(const QString &name);
    // Removes the named temporary files of uploads that an earlier run left unfinished in
    // `directory`: regular files with exactly their name pattern, symbolic links left alone.
    // Returns how many were removed.
    static int removeStaleFiles(ConfinedDirectory &directory);
    // For tests: take the paths of file systems without nameless files and, with
    // `withoutNoReplace`, also without a rename that refuses to replace.
    static void forceNamedTemporaryFiles(bool force, bool withoutNoReplace = false);

private:
    // 0, or the errno value that says why not (EEXIST: the name is taken).
    int link(const QString &target);
    int renameNoReplace(const QString &target);

    std::shared_ptr<ConfinedDirectory> directory_;
    QString tempName_; // set when the system could not create a nameless file
    int fd_ = -1;
};

} // namespace qf::http

#pragma once

#include <QString>
#include <memory>

namespace qf::http {

// An upload on its way to the download folder. The bytes go to a file without a name in that
// folder, so an upload that is refused or cut off leaves nothing behind; commit() gives it a
// free name there, never replacing an existing file.
class UploadSpool {
public:
    // Creates the directory with its parents if needed; throws on failure.
    explicit UploadSpool(const QString &directory);
    ~UploadSpool();
    UploadSpool(const UploadSpool &) = delete;
    UploadSpool &operator=(const UploadSpool &) = delete;

    void write(const char *data, qint64 size); // throws on failure
    // Links the file as `name`, or as "stem (1).ext", "stem (2).ext", ... when that is taken.
    // Returns the full path.
    QString commit(const QString &name);

    // The n-th name tried for `name`: n = 0 is the name itself.
    static QString candidateName(const QString &name, int n);

private:
    bool link(const QString &target);

    QString directory_;
    QString tempPath_; // set when the system could not create a nameless file
    int fd_ = -1;
};

} // namespace qf::http

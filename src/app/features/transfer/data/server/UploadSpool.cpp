/*
 * Stores an upload's bytes under no visible name until commit() gives the finished file one. The
 * constructor opens a nameless file, or failing that a randomly named hidden one, and write()
 * fills it through the same descriptor. commit() shortens the wanted name, then tries numbered
 * variants until link() finds a free one. A non-empty tempName_ marks the second way: link() then
 * renames instead of naming the descriptor, and the destructor removes the file if no commit
 * succeeded. Failures surface as std::runtime_error.
 */
#include "features/transfer/data/server/UploadSpool.h"

#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace qf::http {

namespace {

[[noreturn]] void fail(const QString &what, int error) {
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    throw std::runtime_error((what + QStringLiteral(": ") + reason).toStdString());
}

// commit() tries n = 0 to 9999, so the longest suffix is the 7 bytes taken off below. A limit of
// five digits would need a smaller maxNameBytes too.
constexpr int maxCandidates = 10000;
// NAME_MAX of Linux file systems, less the longest suffix candidateName() adds: " (9999)".
constexpr qsizetype maxNameBytes = 255 - 7;
// A longer "extension" is part of the name, not a type worth keeping whole.
constexpr qsizetype maxExtensionBytes = 32;

constexpr std::string_view tempPrefix = ".quillferry-upload-";
constexpr int tempSuffixLength = 6; // letters and digits
constexpr int tempNameTries = 100;
constexpr int filePermissions = 0644;

// Both switches apply to the whole process; the spools read them whenever they choose a way to
// create or rename.
std::atomic<bool> namedFilesForced{false};
std::atomic<bool> noReplaceUnavailable{false};

// The exact length and the letters-and-digits check matter because removeStaleFiles() deletes what
// matches: a name with the prefix and seven more characters is left alone.
bool isTempName(std::string_view name) {
    if (name.size() != tempPrefix.size() + tempSuffixLength || !name.starts_with(tempPrefix))
        return false;
    for (const char c : name.substr(tempPrefix.size())) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

qsizetype encodedSize(QStringView text) { return QFile::encodeName(text.toString()).size(); }

// The longest start of `text` that encodes to at most `budget` bytes, never splitting a
// character (surrogate pairs stay together).
QString leadingWithin(const QString &text, qsizetype budget) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A high surrogate at the very end has no partner and counts as one unit, which keeps the
        // index inside the text.
        const qsizetype width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        bytes += encodedSize(QStringView(text).mid(end, width));
        // Stops before `end` moves past the character that is too much. In UTF-8 with a budget of
        // 4, "aéé" takes 1 + 2 bytes, the second "é" would make 5, and "aé" is returned.
        if (bytes > budget)
            break;
        end += width;
    }
    return text.left(end);
}

QString randomTempName() {
    // sizeof also counts the terminating zero, hence the minus one where a character is drawn.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QString::fromLatin1(tempPrefix.data(), qsizetype(tempPrefix.size()));
    for (int i = 0; i < tempSuffixLength; ++i)
        name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return name;
}

// Another upload can take the name between our check and our rename, so the rename itself
// must refuse; file systems without that get the name claimed first.
int claimAndRename(ConfinedDirectory &directory, const QString &from, const QString &to) {
    // Exclusive creation fails with an error when the name exists. Success leaves an empty
    // placeholder under the name, which the replacing rename then overwrites.
    const FileSystemResult<int> claim =
        directory.openForWriting(to, ConfinedDirectory::Creation::exclusive, filePermissions);
    if (!claim.ok())
        return claim.error;
    ::close(claim.value);
    const int error = directory.renameReplacing(from, to);
    // Without this, a failed rename would leave the empty placeholder behind under the final name.
    if (error != 0)
        directory.remove(to);
    return error;
}

} // namespace

UploadSpool::UploadSpool(std::shared_ptr<ConfinedDirectory> directory) : directory_(std::move(directory)) {
    if (!namedFilesForced) {
        // An error here is not reported: whatever the cause, the named way below is tried, and its
        // error is the one thrown.
        const FileSystemResult<int> nameless = directory_->createNamelessFile(filePermissions);
        if (nameless.ok())
            fd_ = nameless.value;
    }
    if (fd_ >= 0)
        return;
    // File systems without nameless files: a hidden temporary name, removed unless committed.
    for (int n = 0; n < tempNameTries; ++n) {
        const QString name = randomTempName();
        const FileSystemResult<int> created =
            directory_->openForWriting(name, ConfinedDirectory::Creation::exclusive, filePermissions);
        if (created.ok()) {
            fd_ = created.value;
            tempName_ = name;
            return;
        }
        // Only a name clash is worth another random name; other errors end the search at once.
        if (created.error != EEXIST)
            fail(QStringLiteral("Cannot create file in ") + directory_->path(), created.error);
    }
    fail(QStringLiteral("Cannot create file in ") + directory_->path(), EEXIST);
}

UploadSpool::~UploadSpool() {
    if (fd_ >= 0)
        ::close(fd_);
    // A nameless file vanishes when its last descriptor closes, but a named one must be removed by
    // hand. After a successful rename tempName_ is empty, so the stored file stays.
    if (!tempName_.isEmpty())
        directory_->remove(tempName_);
}

void UploadSpool::write(const char *data, qint64 size) {
    while (size > 0) {
        // One call may take fewer bytes than asked, so the loop moves on by what was written: of
        // 100 bytes with 60 taken, the next call offers the last 40.
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0) {
            // A signal came before anything was written; the same bytes are offered again.
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write file"), errno);
        }
        data += written;
        size -= written;
    }
}

QString UploadSpool::commit(const QString &name) {
    const QString fitting = fittingName(name);
    for (int n = 0; n < maxCandidates; ++n) {
        const QString target = candidateName(fitting, n);
        // Trying to take the name is itself the test for whether it is free. A separate check
        // beforehand could be outdated by the time of the link.
        const int error = link(target);
        if (error == 0) {
            ::close(fd_);
            // Keeps the destructor from closing the number again, which by then may belong to
            // another open file.
            fd_ = -1;
            // Where the file is now, also when the folder was moved away meanwhile.
            const QString folder = directory_->currentPath();
            return (folder.isEmpty() ? directory_->path() : folder) + QLatin1Char('/') + target;
        }
        if (error != EEXIST)
            fail(QStringLiteral("Cannot save ") + directory_->path() + QLatin1Char('/') + target, error);
    }
    throw std::runtime_error((QStringLiteral("No free file name for ") + name).toStdString());
}

int UploadSpool::link(const QString &target) {
    if (tempName_.isEmpty())
        return directory_->nameFile(fd_, target);
    // Clearing the name on success hands the file over to the folder; on an error it stays set, so
    // commit() can try the next candidate or the destructor can clean up.
    const int error = renameNoReplace(target);
    if (error == 0)
        tempName_.clear();
    return error;
}

int UploadSpool::renameNoReplace(const QString &target) {
    if (!noReplaceUnavailable) {
        const int error = directory_->renameNoReplace(tempName_, target);
        // These two errors say that the kind of rename is not supported. Any other result is the
        // answer, including 0 and EEXIST.
        if (error != EINVAL && error != ENOSYS)
            return error;
    }
    return claimAndRename(*directory_, tempName_, target); // network file systems refuse RENAME_NOREPLACE
}

QString UploadSpool::candidateName(const QString &name, int n) {
    if (n == 0)
        return name;
    // "report.tar.gz" becomes "report (1).tar.gz"; a leading dot does not start an extension.
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    // The search starts at index 1, so ".profile" has no extension here and its first variant is
    // ".profile (1)".
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return stem + QStringLiteral(" (%1)").arg(n) + extension;
}

QString UploadSpool::fittingName(const QString &name) {
    if (encodedSize(name) <= maxNameBytes)
        return name;
    // The last dot counts here, unlike in candidateName(). A stem of 300 ASCII letters with ".pdf"
    // keeps 248 - 4 = 244 letters and the extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (encodedSize(extension) > maxExtensionBytes)
        extension.clear();
    const QString stem = name.left(name.size() - extension.size());
    return leadingWithin(stem, maxNameBytes - encodedSize(extension)) + extension;
}

// The pattern cannot tell a leftover from the temporary file of an upload still running, so call
// this before uploads into the folder begin.
int UploadSpool::removeStaleFiles(ConfinedDirectory &directory) {
    const FileSystemResult<QStringList> names = directory.list();
    int removed = 0;
    for (const QString &name : names.value) {
        if (!isTempName(QFile::encodeName(name).toStdString()))
            continue;
        // The name alone is not enough: a folder or link that happens to match is kept, as is an
        // entry whose status cannot be read.
        const FileSystemResult<EntryStatus> status = directory.status(name);
        if (!status.ok() || status.value.kind != EntryStatus::Kind::file)
            continue;
        if (directory.remove(name) == 0)
            ++removed;
    }
    return removed;
}

void UploadSpool::forceNamedTemporaryFiles(bool force, bool withoutNoReplace) {
    namedFilesForced = force;
    // The second switch counts only together with the first, so a call with `force` false resets
    // both.
    noReplaceUnavailable = force && withoutNoReplace;
}

} // namespace qf::http

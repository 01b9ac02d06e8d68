/*
 * Wraps a LinuxConfinedFileSystem so that a test decides how much space is reported. Opening a
 * folder hands out a wrapper around the real directory, which forwards the file operations
 * unchanged and answers only space() by itself. The file system and the directories it opened
 * share one state object behind a mutex, so new figures also apply to folders opened earlier.
 */
#pragma once

#include "LinuxConfinedFileSystem.h"

#include <mutex>
#include <optional>

namespace qf::test {

// The real confined file system, except that the free space of every folder it opens is what
// the test says: a disk of any size, full or empty, without filling one. Until the test says
// something the real figures show through.
class ScriptedSpaceFileSystem : public ConfinedFileSystem {
public:
    explicit ScriptedSpaceFileSystem(ConfinedResolution resolution = ConfinedResolution::openat2) : real_(resolution) {}

    // Callable from any thread, also while folders are open.
    void setSpace(std::optional<FileSystemSpace> space) {
        std::lock_guard lock(state_->mutex);
        state_->space = space;
    }
    // For example, setSpace(1000, 0) reports a full disk of 1000 bytes. Only the report changes:
    // real writes still go to the real disk.
    void setSpace(qint64 totalBytes, qint64 availableBytes) { setSpace(FileSystemSpace{totalBytes, availableBytes}); }

    int createFolder(const QString &path) override { return real_.createFolder(path); }
    FileSystemResult<std::shared_ptr<ConfinedDirectory>> openDirectory(const QString &path) override {
        FileSystemResult<std::shared_ptr<ConfinedDirectory>> opened = real_.openDirectory(path);
        // A failed open is passed on as it came, with its error and no wrapper.
        if (opened.ok())
            opened.value = std::make_shared<Directory>(opened.value, state_);
        return opened;
    }

private:
    // Held by shared pointer, so a directory that outlives the file system object can still read
    // it.
    struct State {
        std::mutex mutex;
        std::optional<FileSystemSpace> space;
    };

    class Directory : public ConfinedDirectory {
    public:
        Directory(std::shared_ptr<ConfinedDirectory> real, std::shared_ptr<State> state)
            : real_(std::move(real)), state_(std::move(state)) {}

        QString path() const override { return real_->path(); }
        QString currentPath() const override { return real_->currentPath(); }
        FileSystemResult<int> openForWriting(const QString &name, Creation creation, int permissions) override {
            return real_->openForWriting(name, creation, permissions);
        }
        FileSystemResult<int> openForReading(const QString &name) override { return real_->openForReading(name); }
        FileSystemResult<int> createNamelessFile(int permissions) override {
            return real_->createNamelessFile(permissions);
        }
        int nameFile(int fd, const QString &name) override { return real_->nameFile(fd, name); }
        int renameNoReplace(const QString &from, const QString &to) override {
            return real_->renameNoReplace(from, to);
        }
        int renameReplacing(const QString &from, const QString &to) override {
            return real_->renameReplacing(from, to);
        }
        int link(const QString &from, const QString &to) override { return real_->link(from, to); }
        int remove(const QString &name) override { return real_->remove(name); }
        int makeDirectory(const QString &name, int permissions) override {
            return real_->makeDirectory(name, permissions);
        }
        FileSystemResult<EntryStatus> status(const QString &name) override { return real_->status(name); }
        FileSystemResult<EntryStatus> ownStatus() override { return real_->ownStatus(); }
        FileSystemResult<QStringList> list() override { return real_->list(); }
        FileSystemResult<FileSystemSpace> space() override {
            // The lock also covers the real query below, so a setSpace() from another thread waits
            // until that answer is ready.
            std::lock_guard lock(state_->mutex);
            // The presence of a figure decides, not its size: zero bytes available is still a
            // scripted answer, and setSpace(std::nullopt) brings the real figures back.
            if (state_->space)
                return {*state_->space, 0};
            return real_->space();
        }

    private:
        std::shared_ptr<ConfinedDirectory> real_;
        std::shared_ptr<State> state_;
    };

    LinuxConfinedFileSystem real_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qf::test

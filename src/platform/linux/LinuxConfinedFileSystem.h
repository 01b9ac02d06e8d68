#pragma once

#include "LinuxConfinedDirectory.h"

namespace qf {

class LinuxConfinedFileSystem : public ConfinedFileSystem {
public:
    // Tests pick the walk to cover kernels without openat2.
    explicit LinuxConfinedFileSystem(ConfinedResolution resolution = ConfinedResolution::openat2)
        : resolution_(resolution) {}

    int createFolder(const QString &path) override;
    FileSystemResult<std::shared_ptr<ConfinedDirectory>> openDirectory(const QString &path) override;

private:
    ConfinedResolution resolution_;
};

} // namespace qf

/*
 * Declares where the program keeps its data, temporary files, downloads and preferences on Linux;
 * each path is worked out on request.
 */
#pragma once

#include "platform/StandardDirectories.h"

namespace qf {

class LinuxStandardDirectories : public StandardDirectories {
public:
    QString documentsDirectory() const override;
    QString applicationSupportDirectory() const override;
    QString temporaryDirectory() const override;
    QString downloadDirectory() const override;
    QString preferencesBackingFile() const override;
};

} // namespace qf

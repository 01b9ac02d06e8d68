#pragma once

#include <QString>

namespace qf {

// Well-known folders of the platform. An empty text means the platform has none.
class StandardDirectories {
public:
    virtual ~StandardDirectories() = default;

    // App-private folder for the program's own state files.
    virtual QString documentsDirectory() const = 0;
    // Folder for data the program manages on the user's behalf.
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
    // The user's download folder (not the program's subfolder of it).
    virtual QString downloadDirectory() const = 0;
    // The file that backs the preferences store; deleting it resets every preference.
    virtual QString preferencesBackingFile() const = 0;
};

} // namespace qf

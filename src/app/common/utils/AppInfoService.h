#pragma once

#include <QString>

namespace qf {

struct PackageInfo {
    QString appName;
    QString version;
    QString buildNumber;
};

// The application's package information, loaded once at start-up.
class AppInfoService {
public:
    static AppInfoService &instance();

    void init();
    const PackageInfo &packageInfo() const { return info_; }

private:
    PackageInfo info_;
};

} // namespace qf

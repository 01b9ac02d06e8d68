#pragma once

#include <QString>
#include <utility>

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
    // Replaces what init() loaded; interface tests show other versions with it.
    void setPackageInfo(PackageInfo info) { info_ = std::move(info); }

private:
    PackageInfo info_;
};

} // namespace qf

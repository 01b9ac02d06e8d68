#pragma once

#include <QString>
#include <stdexcept>

namespace qf {

// A failure reported by a platform service (store refused a write, keyring unreachable, ...).
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

} // namespace qf

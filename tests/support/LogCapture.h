#pragma once

#include "main/Logger.h"

#include <QStringList>

namespace qf::test {

// Collects log messages for the life of the object.
class LogCapture {
public:
    LogCapture() {
        Logger::instance().setSink([this](LogLevel, const QString &message, const QString &) { messages << message; });
    }
    ~LogCapture() { Logger::instance().setSink({}); }

    bool contains(const QString &fragment) const {
        return std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(fragment); });
    }

    QStringList messages;
};

} // namespace qf::test

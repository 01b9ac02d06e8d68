#pragma once

#include "main/Logger.h"

#include <QStringList>
#include <memory>
#include <mutex>

namespace qf::test {

// Collects log messages for the life of the object, from any thread.
class LogCapture {
public:
    LogCapture() {
        // The sink keeps the list alive: a server thread may call it once more after we are gone.
        Logger::instance().setSink([state = state_](LogLevel, const QString &message, const QString &) {
            std::lock_guard lock(state->mutex);
            state->messages << message;
        });
    }
    ~LogCapture() { Logger::instance().setSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const {
        std::lock_guard lock(state_->mutex);
        return state_->messages;
    }

    bool contains(const QString &fragment) const {
        const QStringList all = messages();
        return std::any_of(all.begin(), all.end(), [&](const QString &m) { return m.contains(fragment); });
    }

private:
    struct State {
        std::mutex mutex;
        QStringList messages;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qf::test

#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace qf {

// One category per subsystem. Every build keeps them; QT_LOGGING_RULES filters them, for
// example "quillferry.discovery.debug=true" or "quillferry.server.requests=false".
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // "quillferry.app": start-up, shell, router
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // "quillferry.settings"
Q_DECLARE_LOGGING_CATEGORY(lcPairing)   // "quillferry.pairing": device key, trusted peers
Q_DECLARE_LOGGING_CATEGORY(lcSharing)   // "quillferry.sharing": shared items
Q_DECLARE_LOGGING_CATEGORY(lcTransfers) // "quillferry.transfers": transfer records
Q_DECLARE_LOGGING_CATEGORY(lcServer)    // "quillferry.server": file server, uploads, control channel
Q_DECLARE_LOGGING_CATEGORY(lcRequests)  // "quillferry.server.requests": one line per request
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery) // "quillferry.discovery"
Q_DECLARE_LOGGING_CATEGORY(lcL10n)      // "quillferry.l10n"
Q_DECLARE_LOGGING_CATEGORY(lcDownloads) // "quillferry.downloads": remote listings, downloads
Q_DECLARE_LOGGING_CATEGORY(lcFeedback)  // "quillferry.feedback": feedback submissions

enum class LogLevel { debug, info, warning, error };

// The process-wide leveled logger. An event is written when its category enables its level;
// the default sink prints one readable line to stderr (continuation lines indented). Any thread
// may log; a sink is called on the logging thread and may still be called once just after it
// was replaced.
class Logger {
public:
    using Sink = std::function<void(LogLevel, const QString &message, const QString &errorText)>;

    static Logger &instance();

    void log(const QLoggingCategory &category, LogLevel level, const QString &message,
             const std::exception_ptr &error = nullptr);

    // Tests capture events through their own sink; an empty sink restores the default one.
    void setSink(Sink sink);

    // Lines printed as they are: launch failures, and the request log when its category is on.
    static void console(const QString &line);

    static QString describe(const std::exception_ptr &error);

private:
    Logger();

    std::mutex sinkMutex_; // guards the pointer copy only
    std::shared_ptr<const Sink> sink_;
};

// The logger of one category: logger(lcServer()).info(...).
class CategoryLogger {
public:
    explicit CategoryLogger(const QLoggingCategory &category) : category_(category) {}

    void debug(const QString &message) const { Logger::instance().log(category_, LogLevel::debug, message); }
    void info(const QString &message) const { Logger::instance().log(category_, LogLevel::info, message); }
    void warning(const QString &message, const std::exception_ptr &error = nullptr) const {
        Logger::instance().log(category_, LogLevel::warning, message, error);
    }
    void error(const QString &message, const std::exception_ptr &error = nullptr) const {
        Logger::instance().log(category_, LogLevel::error, message, error);
    }

private:
    const QLoggingCategory &category_;
};

inline CategoryLogger logger(const QLoggingCategory &category) { return CategoryLogger(category); }

} // namespace qf

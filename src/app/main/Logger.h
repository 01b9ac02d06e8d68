#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace qf {

enum class LogLevel { debug, info, warning, error };

// The process-wide leveled logger. Development builds print every event to stderr in a
// readable form; release builds drop every event, so log texts are diagnostics only.
class Logger {
public:
    using Sink = std::function<void(LogLevel, const QString &message, const QString &errorText)>;

    static Logger &instance();

    void debug(const QString &message);
    void info(const QString &message);
    void warning(const QString &message, const std::exception_ptr &error = nullptr);
    void error(const QString &message, const std::exception_ptr &error = nullptr);

    // Tests capture events through their own sink; an empty sink restores the default one.
    void setSink(Sink sink);

    // Diagnostics that must reach the console in every build (launch failures, request log).
    static void console(const QString &line);

    static QString describe(const std::exception_ptr &error);

private:
    Logger();
    void log(LogLevel level, const QString &message, const std::exception_ptr &error);

    Sink sink_;
};

inline Logger &logger() { return Logger::instance(); }

} // namespace qf

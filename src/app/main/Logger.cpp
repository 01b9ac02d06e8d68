#include "main/Logger.h"

#include <QDateTime>
#include <cstdio>

namespace qf {

namespace {

const char *levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARN";
    case LogLevel::error: return "ERROR";
    }
    return "";
}

void printPretty(LogLevel level, const QString &message, const QString &errorText) {
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    QString text = time + QLatin1Char(' ') + QLatin1String(levelName(level)) + QStringLiteral(" | ") + message;
    if (!errorText.isEmpty())
        text += QStringLiteral("\n   ") + errorText;
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace

Logger &Logger::instance() {
    static Logger logger;
    return logger;
}

Logger::Logger() : sink_(printPretty) {}

void Logger::setSink(Sink sink) { sink_ = sink ? std::move(sink) : Sink(printPretty); }

void Logger::debug(const QString &message) { log(LogLevel::debug, message, nullptr); }
void Logger::info(const QString &message) { log(LogLevel::info, message, nullptr); }
void Logger::warning(const QString &message, const std::exception_ptr &error) { log(LogLevel::warning, message, error); }
void Logger::error(const QString &message, const std::exception_ptr &error) { log(LogLevel::error, message, error); }

void Logger::log(LogLevel level, const QString &message, const std::exception_ptr &error) {
#ifdef QF_LOGGING_ENABLED
    sink_(level, message, describe(error));
#else
    Q_UNUSED(level)
    Q_UNUSED(message)
    Q_UNUSED(error)
#endif
}

void Logger::console(const QString &line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

QString Logger::describe(const std::exception_ptr &error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace qf

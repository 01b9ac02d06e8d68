/*
 * Filters log events by Qt logging category and hands the enabled ones to a single replaceable
 * sink, by default one that prints to stderr. Logging and replacing the sink may happen on
 * different threads: both touch the shared sink pointer only under the mutex, and the sink itself
 * runs outside it.
 */
#include "main/Logger.h"

#include <QDateTime>
#include <cstdio>

namespace qf {

Q_LOGGING_CATEGORY(lcApp, "quillferry.app")
Q_LOGGING_CATEGORY(lcSettings, "quillferry.settings")
Q_LOGGING_CATEGORY(lcPairing, "quillferry.pairing")
Q_LOGGING_CATEGORY(lcSharing, "quillferry.sharing")
Q_LOGGING_CATEGORY(lcTransfers, "quillferry.transfers")
Q_LOGGING_CATEGORY(lcServer, "quillferry.server")
Q_LOGGING_CATEGORY(lcRequests, "quillferry.server.requests")
Q_LOGGING_CATEGORY(lcDiscovery, "quillferry.discovery")
Q_LOGGING_CATEGORY(lcL10n, "quillferry.l10n")
Q_LOGGING_CATEGORY(lcDownloads, "quillferry.downloads")
Q_LOGGING_CATEGORY(lcFeedback, "quillferry.feedback")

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

bool enabled(const QLoggingCategory &category, LogLevel level) {
    switch (level) {
    case LogLevel::debug: return category.isDebugEnabled();
    case LogLevel::info: return category.isInfoEnabled();
    case LogLevel::warning: return category.isWarningEnabled();
    // Qt's categories call this level critical, so a filter rule ending in ".critical" switches
    // errors on or off.
    case LogLevel::error: return category.isCriticalEnabled();
    }
    return false;
}

void printPretty(LogLevel level, const QString &message, const QString &errorText) {
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // Gives, for example, "09:05:03.007 WARN | message"; an error text follows on an indented line
    // of its own.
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

Logger::Logger() : sink_(std::make_shared<const Sink>(printPretty)) {}

void Logger::setSink(Sink sink) {
    // Declared before the lock, so the old sink that is swapped into it is released only after the
    // mutex is unlocked.
    auto next = std::make_shared<const Sink>(sink ? std::move(sink) : Sink(printPretty));
    std::lock_guard lock(sinkMutex_);
    sink_.swap(next);
}

void Logger::log(const QLoggingCategory &category, LogLevel level, const QString &message,
                 const std::exception_ptr &error) {
    if (!enabled(category, level))
        return;
    // The copy keeps the sink alive if another thread replaces it meanwhile, and calling it
    // unlocked lets a sink log or call setSink() itself without deadlock.
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_;
    }
    (*sink)(level, message, describe(error));
}

void Logger::console(const QString &line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

QString Logger::describe(const std::exception_ptr &error) {
    // Rethrowing a null exception_ptr is undefined behaviour; the empty text returned instead
    // makes the default sink print no second line.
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

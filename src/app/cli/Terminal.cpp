/*
 * Writes command-line text to standard output and standard error, and reads a secret from standard
 * input. Rows, errors and progress are escaped before printing, while printOut passes its text
 * through unchanged. Each write is flushed at once, so pieces show up in order.
 */
#include "cli/Terminal.h"

#include "common/utils/UnsafeText.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qf::cli {

void printOut(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString rowText(const QStringList &fields) {
    QStringList escaped;
    escaped.reserve(fields.size());
    // Escaping comes before joining, so the only real tabs and newline are the separators added
    // here.
    for (const QString &field : fields)
        escaped.append(escapeUnsafeCharacters(field));
    return escaped.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

void printRow(const QStringList &fields) { printOut(rowText(fields)); }

void printError(const QString &line) {
    std::fprintf(stderr, "quillferry: %s\n", escapeUnsafeCharacters(line).toUtf8().constData());
    std::fflush(stderr);
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<QString> readSecretLine(const QString &prompt) {
    const bool terminal = isTerminal(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt.toUtf8().constData());
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // Only echo is switched off; the saved settings are put back after the read, even at end
        // of input.
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::fprintf(stderr, "\n");
    }
    // A last line without a newline still counts as read.
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

void ProgressLine::show(const QString &text, qint64 nowMs) {
    // A negative lastMs_ lets the first call through. After a draw at 1000 ms, a call at 1099 is
    // skipped and one at 1100 is drawn.
    if (!enabled_ || (lastMs_ >= 0 && nowMs - lastMs_ < intervalMs))
        return;
    lastMs_ = nowMs;
    // Pad over the rest of a longer previous line.
    const QString shown = escapeUnsafeCharacters(text);
    // After a 12-character line, a 9-character one gets 3 spaces.
    const QString padded = shown.leftJustified(lastWidth_);
    lastWidth_ = shown.size();
    printOut(QStringLiteral("\r") + padded);
    drawn_ = true;
}

void ProgressLine::finish() {
    if (drawn_)
        printOut(QStringLiteral("\n"));
    drawn_ = false;
}

} // namespace qf::cli

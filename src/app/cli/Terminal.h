#pragma once

#include <QString>
#include <optional>

namespace qf::cli {

void printOut(const QString &text);
// One line on standard error.
void printError(const QString &line);
bool isTerminal(int fd);
// Reads one line from standard input, without echo when it is a terminal (after a prompt on
// standard error). Null at the end of input.
std::optional<QString> readSecretLine(const QString &prompt);

// Rewrites one progress line on standard output, at most once per `intervalMs`.
class ProgressLine {
public:
    static constexpr int intervalMs = 100;

    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    void show(const QString &text, qint64 nowMs);
    // Ends the line so that what follows starts on a fresh one.
    void finish();

private:
    bool enabled_;
    bool drawn_ = false;
    qint64 lastMs_ = -1;
    qsizetype lastWidth_ = 0;
};

} // namespace qf::cli

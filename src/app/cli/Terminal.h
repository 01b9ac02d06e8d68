#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qf::cli {

// Writes our own text as it is (help, JSON); anything that holds outside data goes through
// printRow.
void printOut(const QString &text);
// One line of tab-separated fields on standard output. Controls, tabs and newlines inside a
// field are escaped ("\x1b"): a name from the network can neither drive the terminal nor
// forge a row.
void printRow(const QStringList &fields);
// That line as text, for output that is printed elsewhere (by the command line talking to a
// running instance).
QString rowText(const QStringList &fields);
// One line on standard error, escaped like a field: error details quote outside data.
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

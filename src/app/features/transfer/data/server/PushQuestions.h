#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <optional>

namespace qf::http {

// The pushes the server waits to hear about, and what was answered for each transfer. Lives on
// the server thread. Open questions are bounded per address and in all, so that one device
// cannot fill the window with questions; remembered answers are bounded in number and time.
class PushQuestions {
public:
    struct Limits {
        int perAddress = 4;
        int total = 16;
        int rememberMs = 10 * 60 * 1000; // after the last upload it covered
        int rememberedTransfers = 256;
    };

    explicit PushQuestions(Limits limits) : limits_(limits) { clock_.start(); }

    // A new question from `address`: its id, unique among the open ones, or nullopt when the
    // bound is reached.
    std::optional<QString> open(const QString &address);
    void close(const QString &id);
    int openCount() const { return int(open_.size()); }

    // One transfer of one sender at one address.
    static QString transferKey(const QString &senderId, const QString &address, const QString &transferId);
    // The answer given for that transfer recently, which then counts as given again now.
    std::optional<bool> rememberedAnswer(const QString &key);
    void remember(const QString &key, bool accepted);

private:
    struct Answer {
        bool accepted = false;
        qint64 at = 0;
    };
    qint64 now() const { return clock_.elapsed(); }
    void forgetOld();

    Limits limits_;
    QHash<QString, QString> open_; // id -> address
    QHash<QString, int> perAddress_;
    QHash<QString, Answer> answers_;
    QElapsedTimer clock_;
};

} // namespace qf::http

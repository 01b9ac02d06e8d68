#pragma once

#include <QDateTime>
#include <QString>
#include <compare>

namespace qf {

// A local wall-clock date-time with microsecond precision (QDateTime stops at milliseconds).
// Written as ISO 8601 without a zone designator: "2026-12-15T11:44:43.123", with three more
// digits only when the microseconds are not zero.
class LocalDateTime {
public:
    LocalDateTime() = default;
    LocalDateTime(const QDateTime &dateTime, int extraMicroseconds = 0);

    static LocalDateTime now();
    static LocalDateTime fromMicrosecondsSinceEpoch(qint64 micros);
    // Accepts ISO 8601 with or without fractional seconds and zone designator; a time with a
    // zone is converted to local time. Throws FormatError on anything else.
    static LocalDateTime parse(const QString &text);

    QString toString() const;
    QDateTime toQDateTime() const { return dateTime_; }
    qint64 microsecondsSinceEpoch() const;
    bool isValid() const { return dateTime_.isValid(); }

    friend bool operator==(const LocalDateTime &, const LocalDateTime &) = default;
    friend std::strong_ordering operator<=>(const LocalDateTime &a, const LocalDateTime &b) {
        return a.microsecondsSinceEpoch() <=> b.microsecondsSinceEpoch();
    }

private:
    QDateTime dateTime_;
    int extraMicroseconds_ = 0; // 0..999, below the milliseconds that QDateTime keeps
};

} // namespace qf

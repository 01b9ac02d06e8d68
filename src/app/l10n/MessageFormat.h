#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <variant>

namespace qf {

// A pattern in ICU message syntax that does not parse.
class MessageSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MessageArgument {
    QString name;
    std::variant<qint64, QString> value;
};
using MessageArguments = QList<MessageArgument>;

// Builds a text from an ICU message pattern. Integers are written as plain decimal digits, text
// arguments as they are. A plural takes its "one" form for exactly 1 and otherwise the form of
// the CLDR category of localeName (falling back to "other"). Throws MessageSyntaxError.
QString formatMessage(const QString &pattern, const QString &localeName, const MessageArguments &arguments = {});

// The CLDR plural categories of a locale, in CLDR order (zero, one, two, few, many, other).
QStringList pluralCategories(const QString &localeName);

// The plural form a count takes among the given selectors (keywords and "=n" values).
QString selectPluralForm(const QStringList &selectors, const QString &localeName, qint64 count);

// What a pattern refers to, for checking a translation against its original.
struct MessageOutline {
    struct Argument {
        QString name;
        QString type; // "" for a plain argument, else "plural", "select", "number", ...
        friend bool operator==(const Argument &, const Argument &) = default;
    };
    struct PluralForm {
        QString selector;
        bool showsCount = false; // the form writes the count ({count} or #)
    };
    struct Plural {
        QString argument;
        QList<PluralForm> forms;
    };
    QList<Argument> arguments; // every argument use, nested ones included
    QList<Plural> plurals;
};

// Throws MessageSyntaxError.
MessageOutline outlineMessage(const QString &pattern);

} // namespace qf

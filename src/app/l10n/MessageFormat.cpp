/*
 * Formats messages by walking the parts that ICU's MessagePattern finds in a pattern. Formatter
 * copies the literal text between parts and recurses into the chosen plural or select form, while
 * outlineMessage() walks the same list only to report what it refers to; both read the forms
 * through choicesOf(). Plural rules come from a cache shared by the whole process and guarded by a
 * mutex. Two kinds of number must be kept apart: indexes into the part list, and offsets into the
 * pattern text.
 */
#include "l10n/MessageFormat.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/messagepattern.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

namespace qf {
namespace {

using Part = icu::MessagePattern::Part;

icu::UnicodeString toIcu(const QString &text) {
    // Both libraries hold UTF-16, so the code units are copied across without conversion.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

struct ParsedPattern {
    UErrorCode status = U_ZERO_ERROR;
    // Must be declared after status, which its constructor takes by reference.
    icu::MessagePattern pattern{status};
    QString text(const Part &part) const { return fromIcu(pattern.getSubstring(part)); }
};

std::unique_ptr<ParsedPattern> parse(const QString &text) {
    auto parsed = std::make_unique<ParsedPattern>();
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    parsed->pattern.parse(toIcu(text), &where, status);
    if (U_FAILURE(status))
        throw MessageSyntaxError("message syntax error at offset " + std::to_string(where.offset) + ": " +
                                 u_errorName(status));
    return parsed;
}

// ICU plural rules are costly to build; keep one set per locale for the life of the process.
const icu::PluralRules &pluralRules(const QString &localeName) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<icu::PluralRules>> cache;
    const std::lock_guard lock(mutex);
    // Inserts a null entry on the first request for a locale, which is filled below. Entries are
    // not erased or replaced later, so the returned reference stays valid after the lock is
    // released.
    auto &rules = cache[localeName];
    if (!rules) {
        UErrorCode status = U_ZERO_ERROR;
        rules.reset(icu::PluralRules::forLocale(icu::Locale(localeName.toLatin1().constData()), status));
        // When ICU gives no rules for the locale, its default rules stand in, which put every
        // number under "other".
        if (U_FAILURE(status) || !rules) {
            status = U_ZERO_ERROR;
            rules.reset(icu::PluralRules::createDefaultRules(status));
        }
    }
    return *rules;
}

QString pluralCategory(const QString &localeName, qint64 count) {
    return fromIcu(pluralRules(localeName).select(double(count)));
}

// The argument a plural or select chooses from: the parts after its name (and a plural offset)
// are pairs of selector and sub-message.
struct Choice {
    QString selector;
    // Set only for "=n" selectors; keywords such as "few" have none.
    std::optional<double> explicitValue;
    // Index of the part that opens the sub-message, not an offset in the text.
    int messageStart;
};

// Reads the forms of the plural or select whose opening part is at argStart. For "{n, plural, =0
// {none} other {#}}" the result is "=0" with the explicit value 0, then "other" without one.
QList<Choice> choicesOf(const ParsedPattern &parsed, int argStart) {
    const icu::MessagePattern &mp = parsed.pattern;
    const int argLimit = mp.getLimitPartIndex(argStart);
    // Skips the argument's opening part and its name.
    int i = argStart + 2;
    if (Part::hasNumericValue(mp.getPartType(i)))
        ++i; // plural offset
    QList<Choice> choices;
    while (i < argLimit) {
        Choice choice{parsed.text(mp.getPart(i)), std::nullopt, 0};
        ++i;
        if (Part::hasNumericValue(mp.getPartType(i)))
            choice.explicitValue = mp.getNumericValue(mp.getPart(i++));
        choice.messageStart = i;
        choices.append(choice);
        // Jumps over the whole sub-message, nested arguments included. The next part is another
        // selector or, after the last form, the argument's own limit, which ends the loop.
        i = mp.getLimitPartIndex(i) + 1;
    }
    return choices;
}

// The first argument wins if several share a name; null means that none has it.
const MessageArgument *findArgument(const MessageArguments &arguments, const QString &name) {
    for (const MessageArgument &argument : arguments) {
        if (argument.name == name)
            return &argument;
    }
    return nullptr;
}

QString valueText(const MessageArgument &argument) {
    if (const auto *number = std::get_if<qint64>(&argument.value))
        return QString::number(*number);
    return std::get<QString>(argument.value);
}

class Formatter {
public:
    Formatter(const ParsedPattern &parsed, const QString &localeName, const MessageArguments &arguments)
        : parsed_(parsed), mp_(parsed.pattern), localeName_(localeName), arguments_(arguments) {}

    // Writes the message that opens at part msgStart. prevIndex is the offset up to which the
    // source has been dealt with, and the text from there to the next part is copied. "Hi {name}!"
    // writes "Hi " on reaching the argument, then its value, then "!" at the message limit.
    // pluralNumber is what "#" stands for and is empty outside a plural form.
    void formatMessage(int msgStart, std::optional<qint64> pluralNumber) {
        const icu::UnicodeString &source = mp_.getPatternString();
        int prevIndex = mp_.getPart(msgStart).getLimit();
        for (int i = msgStart + 1;; ++i) {
            const Part &part = mp_.getPart(i);
            const UMessagePatternPartType type = part.getType();
            out_.append(fromIcu(icu::UnicodeString(source, prevIndex, part.getIndex() - prevIndex)));
            if (type == UMSGPAT_PART_TYPE_MSG_LIMIT)
                return;
            prevIndex = part.getLimit();
            // SKIP_SYNTAX (quoting apostrophes) writes nothing; INSERT_CHAR only re-quotes a lone
            // apostrophe for pattern output, and that apostrophe is already in the text.
            if (type == UMSGPAT_PART_TYPE_REPLACE_NUMBER) {
                if (pluralNumber)
                    out_.append(QString::number(*pluralNumber));
            } else if (type == UMSGPAT_PART_TYPE_ARG_START) {
                formatArgument(i);
                // Goes on from the argument's closing part, since formatArgument() has dealt with
                // everything inside. Without this jump the forms that were not chosen would be
                // written too.
                i = mp_.getLimitPartIndex(i);
                prevIndex = mp_.getPart(i).getLimit();
            }
        }
    }

    QString result() const { return out_; }

private:
    void formatArgument(int argStart) {
        const int argLimit = mp_.getLimitPartIndex(argStart);
        const QString name = parsed_.text(mp_.getPart(argStart + 1));
        const MessageArgument *argument = findArgument(arguments_, name);
        if (!argument) {
            // A missing argument shows its place in the pattern rather than vanishing.
            const icu::UnicodeString &source = mp_.getPatternString();
            const int from = mp_.getPart(argStart).getIndex();
            out_.append(fromIcu(icu::UnicodeString(source, from, mp_.getPart(argLimit).getLimit() - from)));
            return;
        }
        switch (mp_.getPart(argStart).getArgType()) {
        case UMSGPAT_ARG_TYPE_PLURAL: {
            const auto *count = std::get_if<qint64>(&argument->value);
            // A text argument is read as an integer; text that is not one counts as 0.
            const qint64 number = count ? *count : valueText(*argument).toLongLong();
            const QList<Choice> choices = choicesOf(parsed_, argStart);
            QStringList selectors;
            for (const Choice &choice : choices)
                selectors.append(choice.selector);
            const QString chosen = selectPluralForm(selectors, localeName_, number);
            // The chosen selector is found here, because ICU refuses to parse a plural without
            // "other", the last resort of selectPluralForm().
            for (const Choice &choice : choices) {
                if (choice.selector == chosen) {
                    formatMessage(choice.messageStart, number);
                    break;
                }
            }
            break;
        }
        case UMSGPAT_ARG_TYPE_SELECT: {
            const QString value = valueText(*argument);
            const QList<Choice> choices = choicesOf(parsed_, argStart);
            const Choice *chosen = nullptr;
            for (const Choice &choice : choices) {
                // An exact match replaces "other", while "other" only fills an empty choice, so
                // the order of the forms does not matter. For the value "b", the forms "other, b"
                // and "b, other" both end on b.
                if (choice.selector == value || (!chosen && choice.selector == QStringLiteral("other")))
                    chosen = &choice;
            }
            // ICU's parser treats "#" directly inside a select form as ordinary text, even within
            // a plural, so no number is passed down.
            if (chosen)
                formatMessage(chosen->messageStart, std::nullopt);
            break;
        }
        default: out_.append(valueText(*argument));
        }
    }

    // These are references: the parsed pattern, locale name and arguments must outlive the
    // Formatter.
    const ParsedPattern &parsed_;
    const icu::MessagePattern &mp_;
    const QString &localeName_;
    const MessageArguments &arguments_;
    QString out_;
};

// A text without braces or apostrophes holds no message syntax, as "#" has a meaning only inside a
// plural's braces. formatMessage() returns such a text unparsed.
bool needsParsing(const QString &pattern) {
    return pattern.contains(QLatin1Char('{')) || pattern.contains(QLatin1Char('}')) ||
           pattern.contains(QLatin1Char('\''));
}

} // namespace

QString formatMessage(const QString &pattern, const QString &localeName, const MessageArguments &arguments) {
    if (!needsParsing(pattern))
        return pattern;
    const auto parsed = parse(pattern);
    Formatter formatter(*parsed, localeName, arguments);
    // Part 0 opens the outermost message.
    formatter.formatMessage(0, std::nullopt);
    return formatter.result();
}

QStringList pluralCategories(const QString &localeName) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> keywords(pluralRules(localeName).getKeywords(status));
    QStringList present;
    while (const icu::UnicodeString *keyword = keywords ? keywords->snext(status) : nullptr)
        present.append(fromIcu(*keyword));
    // Filtering a fixed list gives CLDR order whatever order ICU lists the keywords in.
    QStringList ordered;
    for (const char *category : {"zero", "one", "two", "few", "many", "other"}) {
        if (present.contains(QLatin1String(category)))
            ordered.append(QString::fromLatin1(category));
    }
    return ordered;
}

// Tries "=n" first, then "one" for exactly 1, then the locale's category. With the selectors "=0",
// "one" and "other" in English, 0 gives "=0", 1 gives "one" and 5 gives "other". The result may be
// "other" even when the selectors lack it.
QString selectPluralForm(const QStringList &selectors, const QString &localeName, qint64 count) {
    const QString exact = QLatin1Char('=') + QString::number(count);
    if (selectors.contains(exact))
        return exact;
    const QString one = QStringLiteral("one");
    // Asked before the locale's rules because some languages, such as Japanese, put 1 under
    // "other"; a "one" form is still used there if the pattern has it.
    if (count == 1 && selectors.contains(one))
        return one;
    const QString category = pluralCategory(localeName, count);
    return selectors.contains(category) ? category : QStringLiteral("other");
}

MessageOutline outlineMessage(const QString &pattern) {
    const auto parsed = parse(pattern);
    const icu::MessagePattern &mp = parsed->pattern;
    MessageOutline outline;
    // The part list is flat, so this single loop also meets arguments nested in plural and select
    // forms.
    for (int i = 0; i < mp.countParts(); ++i) {
        const Part &part = mp.getPart(i);
        if (part.getType() != UMSGPAT_PART_TYPE_ARG_START)
            continue;
        const QString name = parsed->text(mp.getPart(i + 1));
        const UMessagePatternArgType argType = part.getArgType();
        // Stays empty for a plain {name}. A simple argument such as {n, number} takes its type
        // word from the part after the name.
        QString type;
        if (argType == UMSGPAT_ARG_TYPE_PLURAL)
            type = QStringLiteral("plural");
        else if (argType == UMSGPAT_ARG_TYPE_SELECT)
            type = QStringLiteral("select");
        else if (argType == UMSGPAT_ARG_TYPE_SELECTORDINAL)
            type = QStringLiteral("selectordinal");
        else if (argType == UMSGPAT_ARG_TYPE_CHOICE)
            type = QStringLiteral("choice");
        else if (argType == UMSGPAT_ARG_TYPE_SIMPLE)
            type = parsed->text(mp.getPart(i + 2));
        outline.arguments.append({name, type});
        if (argType != UMSGPAT_ARG_TYPE_PLURAL)
            continue;
        MessageOutline::Plural plural{name, {}};
        for (const Choice &choice : choicesOf(*parsed, i)) {
            bool showsCount = false;
            const int limit = mp.getLimitPartIndex(choice.messageStart);
            // Looks through nested parts too and stops at the first hit. For "{count, plural, one
            // {one file} other {# files}}" the form "one" gets false and "other" gets true.
            for (int j = choice.messageStart; j < limit && !showsCount; ++j) {
                const Part &inner = mp.getPart(j);
                showsCount =
                    inner.getType() == UMSGPAT_PART_TYPE_REPLACE_NUMBER ||
                    (inner.getType() == UMSGPAT_PART_TYPE_ARG_START && parsed->text(mp.getPart(j + 1)) == name);
            }
            plural.forms.append({choice.selector, showsCount});
        }
        outline.plurals.append(plural);
    }
    return outline;
}

} // namespace qf

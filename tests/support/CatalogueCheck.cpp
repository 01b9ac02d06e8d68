/*
 * Compares a translated catalogue with the reference one and collects every problem as a line of
 * text that begins with the locale and the key. checkCatalogue goes through the keys in both
 * directions, checkText compares the outlines of one message pair, and checkPlural examines the
 * plurals of the translation. All of them append to one list, so a single run reports problems
 * from the whole catalogue instead of stopping at the first.
 */
#include "CatalogueCheck.h"

#include "l10n/MessageFormat.h"

#include <QSet>

namespace qf {
namespace {

const QString kProductName = QStringLiteral("QuillFerry");

// Counts that reach every integer plural category of the supported languages, large ones included
// (French "many" starts at a million).
QList<qint64> sampleCounts() {
    QList<qint64> counts;
    for (qint64 n = 0; n <= 220; ++n)
        counts.append(n);
    counts << 1000 << 1001 << 100000 << 1000000 << 2000000 << 1000001;
    return counts;
}

// A set, so the order of the arguments and how often each is used may differ between languages.
QSet<QString> argumentNames(const MessageOutline &outline) {
    QSet<QString> names;
    for (const auto &argument : outline.arguments)
        names.insert(argument.name);
    return names;
}

QSet<QString> pluralArguments(const MessageOutline &outline) {
    QSet<QString> names;
    for (const auto &plural : outline.plurals)
        names.insert(plural.argument);
    return names;
}

QString describe(const QSet<QString> &names) {
    // A QSet has no fixed order; sorting keeps the messages the same from run to run.
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

void checkPlural(const MessageOutline::Plural &plural, const QString &localeName, const QString &where,
                 QStringList &problems) {
    QStringList selectors;
    for (const auto &form : plural.forms)
        selectors.append(form.selector);
    const QStringList categories = pluralCategories(localeName);
    for (const QString &category : categories) {
        if (!selectors.contains(category))
            problems.append(where + QStringLiteral(": plural lacks the form ") + category);
    }
    for (const QString &selector : selectors) {
        // "one" is accepted even where the language has no such category, and so are exact forms
        // such as "=0". Any other selector must be a category of the locale.
        const bool known =
            categories.contains(selector) || selector == QStringLiteral("one") || selector.startsWith(QLatin1Char('='));
        if (!known)
            problems.append(where + QStringLiteral(": plural form ") + selector + QStringLiteral(" is never used"));
    }
    // Counts how many samples each form would serve. In English with "one" and "other", the count
    // 1 goes to "one" and the other 226 of the 227 samples to "other".
    QHash<QString, int> countsPerForm;
    for (const qint64 count : sampleCounts())
        ++countsPerForm[selectPluralForm(selectors, localeName, count)];
    for (const auto &form : plural.forms) {
        // A form for a single count may spell it out, as "one file" does in English. In French
        // "one" covers 0 and 1, so there the text must show the number.
        if (!form.showsCount && countsPerForm.value(form.selector) > 1)
            problems.append(where + QStringLiteral(": plural form ") + form.selector +
                            QStringLiteral(" serves several counts but does not show the count"));
    }
}

void checkText(const QString &key, const QString &text, const QString &original, const QString &localeName,
               QStringList &problems) {
    const QString where = localeName + QLatin1Char('.') + key;
    MessageOutline outline;
    try {
        outline = outlineMessage(text);
    } catch (const MessageSyntaxError &error) {
        problems.append(where + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        // Without an outline there is nothing to compare, so the syntax error is the only problem
        // reported for this text.
        return;
    }
    // Parsed outside the try, so a syntax error in the reference text leaves as an exception and
    // does not count against the translation.
    const MessageOutline expected = outlineMessage(original);
    const QSet<QString> have = argumentNames(outline);
    const QSet<QString> want = argumentNames(expected);
    if (have != want)
        problems.append(where + QStringLiteral(": arguments {") + describe(have) + QStringLiteral("}, expected {") +
                        describe(want) + QLatin1Char('}'));
    // A translation may add a plural where its language needs one, but never drop one.
    for (const QString &name : pluralArguments(expected) - pluralArguments(outline))
        problems.append(where + QStringLiteral(": ") + name + QStringLiteral(" is not a plural"));
    // Covers plurals the translation added as well as those of the original.
    for (const auto &plural : outline.plurals)
        checkPlural(plural, localeName, where, problems);
    if (original.contains(kProductName) && !text.contains(kProductName))
        problems.append(where + QStringLiteral(": the product name is missing"));
}

} // namespace

QStringList checkCatalogue(const Catalogue &candidate, const Catalogue &reference) {
    QStringList problems;
    const QString localeName = candidate.localeName();
    for (const QString &key : reference.ownKeys()) {
        const auto text = candidate.ownText(key);
        if (!text)
            problems.append(localeName + QLatin1Char('.') + key + QStringLiteral(": missing"));
        else
            checkText(key, *text, *reference.ownText(key), localeName, problems);
    }
    // The loop above sees only reference keys; this one finds keys that exist in the translation
    // alone.
    for (const QString &key : candidate.ownKeys()) {
        if (!reference.ownText(key))
            problems.append(localeName + QLatin1Char('.') + key + QStringLiteral(": unknown key"));
    }
    return problems;
}

} // namespace qf

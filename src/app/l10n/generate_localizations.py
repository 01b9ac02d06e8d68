#!/usr/bin/env python3
"""Writes the C++ catalogue accessors and the QML text object from the English catalogue.

The English catalogue decides the keys and their arguments. Every other catalogue given on the
command line must have exactly the same keys; any difference stops the build.
"""
import argparse
import json
import os
import re
import sys

# Arguments that carry integers; every other plain argument is a text.
INTEGER_ARGUMENTS = {"count", "days", "hours", "minutes", "value", "statusCode"}


def arguments_of(pattern):
    """Names and kinds of the top-level arguments of an ICU message pattern, in order."""
    found = []
    depth = 0
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "{":
            if depth == 0:
                end = i + 1
                while pattern[end] not in ",}":
                    end += 1
                name = pattern[i + 1:end].strip()
                kind = ""
                if pattern[end] == ",":
                    rest = pattern[end + 1:]
                    kind = rest.split(",")[0].split("}")[0].strip()
                if name not in [n for n, _ in found]:
                    found.append((name, kind))
            depth += 1
        elif c == "}":
            depth -= 1
        i += 1
    return found


def cpp_type(name, kind):
    if kind == "plural" or name in INTEGER_ARGUMENTS:
        return "qint64"
    return "QString"


def load(path):
    with open(path, encoding="utf-8") as f:
        catalogue = json.load(f)
    if not isinstance(catalogue, dict) or not all(isinstance(v, str) for v in catalogue.values()):
        raise SystemExit(f"{path}: a catalogue is one JSON object of texts")
    return catalogue


def check_keys(reference, path):
    catalogue = load(path)
    missing = [k for k in reference if k not in catalogue]
    unknown = [k for k in catalogue if k not in reference]
    problems = []
    if missing:
        problems.append(f"{path}: missing keys: {', '.join(missing)}")
    if unknown:
        problems.append(f"{path}: unknown keys: {', '.join(unknown)}")
    return problems


HEADER_NOTE = "// Generated from catalogues/en.json by generate_localizations.py; edit the catalogue instead.\n"


def parameters(args):
    return ", ".join(f"{'qint64' if t == 'qint64' else 'const QString &'}{' ' if t == 'qint64' else ''}{n}"
                     for n, t in args)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# Members of the generated classes that a key must not shadow, and C++ words.
RESERVED = {"localeName", "rightToLeft", "textOf", "lookupText", "catalogue", "of", "delegate", "keys", "lookup",
            "format", "current", "method", "create", "localeChanged", "objectName", "default", "delete", "new",
            "this", "class", "namespace", "template", "operator", "continue", "break", "return", "switch"}


def check_key_names(reference):
    return [f"key {key!r} cannot be an accessor name" for key in reference
            if key in RESERVED or not re.fullmatch(r"[a-z][A-Za-z0-9]*", key)]


def generate(reference, out):
    entries = []
    for key, pattern in reference.items():
        args = [(name, cpp_type(name, kind)) for name, kind in arguments_of(pattern)]
        entries.append((key, args))

    h = [HEADER_NOTE, "#pragma once\n\n",
         '#include "l10n/Catalogue.h"\n#include "l10n/MessageFormat.h"\n\n',
         "#include <QObject>\n#include <QString>\n#include <QStringList>\n#include <memory>\n\n",
         "namespace qf {\n\n",
         "// The interface texts of one locale: one accessor per key, typed arguments for the keys\n",
         "// that take them.\n",
         "class AppLocalizations {\npublic:\n",
         "    explicit AppLocalizations(std::shared_ptr<const Catalogue> catalogue);\n\n",
         "    // The canonical name of the locale (\"en\", \"zh_Hant\"), whose plural rules apply.\n",
         "    QString localeName() const;\n",
         "    const Catalogue &catalogue() const { return *catalogue_; }\n\n",
         "    // The catalogue in force for a QML item; throws std::logic_error when its engine has\n",
         "    // no Localization installed.\n",
         "    static AppLocalizations of(const QObject *item);\n",
         "\n",
         "    // Every key, in declaration order.\n",
         "    static const QStringList &keys();\n\n"]
    for key, args in entries:
        h.append(f"    QString {key}({parameters(args)}) const;\n")
    h += ["\nprivate:\n",
          "    QString lookup(const QString &key) const;\n",
          "    QString format(const QString &key, const MessageArguments &arguments) const;\n\n",
          "    std::shared_ptr<const Catalogue> catalogue_;\n};\n\n} // namespace qf\n"]

    c = [HEADER_NOTE, '#include "l10n/AppLocalizations.h"\n\n',
         "using namespace Qt::StringLiterals;\n\nnamespace qf {\n\n",
         "const QStringList &AppLocalizations::keys() {\n    static const QStringList all{\n"]
    for key, _ in entries:
        c.append(f'        u"{key}"_s,\n')
    c.append("    };\n    return all;\n}\n\n")
    for key, args in entries:
        if not args:
            c.append(f'QString AppLocalizations::{key}() const {{\n    return lookup(u"{key}"_s);\n}}\n\n')
        else:
            values = ", ".join(f'{{u"{n}"_s, {n}}}' for n, _ in args)
            c.append(f"QString AppLocalizations::{key}({parameters(args)}) const {{\n"
                     f'    return format(u"{key}"_s, {{{values}}});\n}}\n\n')
    c.append("} // namespace qf\n")

    def upper_first(name):
        return name[0].upper() + name[1:]

    qh = [HEADER_NOTE, "#pragma once\n\n",
          '#include "l10n/AppLocalizations.h"\n\n',
          "#include <QJSValue>\n#include <QObject>\n#include <QPointer>\n#include <QtQml/qqmlregistration.h>\n\n",
          "class QQmlEngine;\nclass QJSEngine;\n\nnamespace qf {\n\nclass Localization;\n\n",
          "// The texts of the current locale for QML views: L10n.about, L10n.devicesFound(3),\n",
          "// L10n.textOf(\"about\"). Every key is a property notified on a change of locale, so bindings\n",
          "// are re-evaluated; a key with arguments is a property holding a function, because QML\n",
          "// does not track what a plain method call depends on.\n",
          "class L10n : public QObject {\n    Q_OBJECT\n    QML_ELEMENT\n    QML_SINGLETON\n",
          "    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)\n",
          "    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)\n",
          "    Q_PROPERTY(QJSValue textOf READ textOfFunction NOTIFY localeChanged)\n"]
    for key, args in entries:
        if not args:
            qh.append(f"    Q_PROPERTY(QString {key} READ {key} NOTIFY localeChanged)\n")
        else:
            qh.append(f"    Q_PROPERTY(QJSValue {key} READ {key}Function NOTIFY localeChanged)\n")
    qh += ["\npublic:\n",
           "    explicit L10n(Localization &localization, QObject *parent = nullptr);\n",
           "    // The QML engine's instance, reading the Localization installed in the engine.\n",
           "    static L10n *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);\n\n",
           "    QString localeName() const;\n    bool rightToLeft() const;\n",
           "    // The text of a key without arguments; empty for an unknown key.\n",
           "    Q_INVOKABLE QString lookupText(const QString &key) const;\n",
           "    QJSValue textOfFunction() const;\n\n"]
    for key, args in entries:
        if not args:
            qh.append(f"    QString {key}() const;\n")
        else:
            qh.append(f"    Q_INVOKABLE QString format{upper_first(key)}({parameters(args)}) const;\n")
            qh.append(f"    QJSValue {key}Function() const;\n")
    qh += ["\nQ_SIGNALS:\n    void localeChanged();\n\nprivate:\n",
           "    const AppLocalizations &current() const;\n",
           "    QJSValue method(const char *name) const;\n\n",
           "    QPointer<Localization> localization_;\n};\n\n} // namespace qf\n"]

    qc = [HEADER_NOTE, '#include "l10n/L10n.h"\n',
          '#include "l10n/Localization.h"\n#include "l10n/LocalizationLookup.h"\n\n',
          "#include <QJSEngine>\n#include <QQmlEngine>\n\n",
          "namespace qf {\n\n",
          "L10n::L10n(Localization &localization, QObject *parent) : QObject(parent), localization_(&localization) {\n",
          "    connect(&localization, &Localization::localeChanged, this, &L10n::localeChanged);\n}\n\n",
          "L10n *L10n::create(QQmlEngine *qmlEngine, QJSEngine *) {\n",
          "    return new L10n(Localization::ensureInstalled(*qmlEngine));\n}\n\n",
          "const AppLocalizations &L10n::current() const {\n",
          "    static const AppLocalizations english =\n",
          "        lookupAppLocalizations(LocaleId{QStringLiteral(\"en\"), {}, {}});\n",
          "    return localization_ ? localization_->current() : english;\n}\n\n",
          "QJSValue L10n::method(const char *name) const {\n",
          "    QJSEngine *engine = qjsEngine(this);\n",
          "    if (!engine)\n        return QJSValue();\n",
          "    return engine->toScriptValue(const_cast<L10n *>(this)).property(QString::fromLatin1(name));\n}\n\n",
          "QString L10n::localeName() const {\n    return current().localeName();\n}\n\n",
          "bool L10n::rightToLeft() const {\n    return localization_ && localization_->isRightToLeft();\n}\n\n",
          "QString L10n::lookupText(const QString &key) const {\n",
          "    if (!AppLocalizations::keys().contains(key))\n        return {};\n",
          "    return formatMessage(current().catalogue().text(key), current().localeName());\n}\n\n",
          "QJSValue L10n::textOfFunction() const {\n    return method(\"lookupText\");\n}\n\n"]
    for key, args in entries:
        names = ", ".join(n for n, _ in args)
        if not args:
            qc.append(f"QString L10n::{key}() const {{\n    return current().{key}();\n}}\n\n")
        else:
            qc.append(f"QString L10n::format{upper_first(key)}({parameters(args)}) const {{\n"
                      f"    return current().{key}({names});\n}}\n\n")
            qc.append(f"QJSValue L10n::{key}Function() const {{\n"
                      f"    return method(\"format{upper_first(key)}\");\n}}\n\n")
    qc.append("} // namespace qf\n")

    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "AppLocalizations.h"), "".join(h))
    write_if_changed(os.path.join(out, "AppLocalizations.cpp"), "".join(c))
    write_if_changed(os.path.join(out, "L10n.h"), "".join(qh))
    write_if_changed(os.path.join(out, "L10n.cpp"), "".join(qc))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("catalogues", nargs="*")
    options = parser.parse_args()
    reference = load(options.reference)
    problems = check_key_names(reference)
    for path in options.catalogues:
        problems += check_keys(reference, path)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    generate(reference, options.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

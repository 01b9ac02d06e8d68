// Every text the window shows may come from another device, a file or the user, so every label
// renders plain text: rich text would let a listed name draw markup, follow links and fetch
// images from any address it names. Read from the QML sources, so that a new label is held to
// it before any screen shows it.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The source without comments; strings are kept, with their positions, so that line numbers
// stay right.
QString withoutComments(const QString &source) {
    QString out = source;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
            while (i < out.size() && out[i] != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
            for (; i < out.size() && !(out[i] == u'*' && i + 1 < out.size() && out[i + 1] == u'/'); ++i)
                if (out[i] != u'\n')
                    out[i] = u' ';
            if (i + 1 < out.size())
                out[i] = out[i + 1] = u' ';
        }
    }
    return out;
}

// The members written directly in the block that opens at `brace` (nested objects blanked out).
QString ownMembers(const QString &source, qsizetype brace) {
    QString own;
    int depth = 0;
    QChar quote;
    for (qsizetype i = brace; i < source.size(); ++i) {
        const QChar c = source[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            if (depth == 1)
                own += c;
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`')
            quote = c;
        if (c == u'{' && ++depth)
            continue;
        if (c == u'}' && --depth == 0)
            break;
        if (depth == 1)
            own += c;
    }
    return own;
}

int lineOf(const QString &source, qsizetype at) { return int(source.left(at).count(u'\n')) + 1; }

// Bindings a control's style shows through a label of its own, which can render rich text.
// Allowed: a catalogue text ("L10n."), or a property that every use binds to one.
bool isCatalogueText(const QString &fileName, const QString &value) {
    static const QStringList catalogueProperties{
        // BadgeButton and RowButton: each instance passes a catalogue text as `label`.
        u"PeerFilesScreen.qml|label"_s,
        u"DownloadListItem.qml|label"_s,
        // The feedback types, which the view model takes from the catalogue.
        u"FeedbackScreen.qml|modelData"_s,
        // The two share buttons, from a fixed list of catalogue texts.
        u"HomeScreen.qml|modelData.label"_s,
    };
    return value.startsWith(u"L10n."_s) || catalogueProperties.contains(fileName + u'|' + value);
}

} // namespace

class TestQmlTextFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelsRenderPlainText_data() {
        QTest::addColumn<QString>("path");
        QDirIterator files(QStringLiteral(QF_APP_SOURCES), {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QTest::newRow(qPrintable(path.mid(qsizetype(sizeof(QF_APP_SOURCES))))) << path;
        }
    }
    void labelsRenderPlainText() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = withoutComments(QString::fromUtf8(file.readAll()));
        const QString fileName = path.section(u'/', -1);
        QStringList faults;

        static const QRegularExpression labels(uR"((?<![\w.])(Text|Label|TextArea|TextEdit)\s*\{)"_s);
        static const QRegularExpression plain(uR"(\btextFormat\s*:\s*(Text|TextEdit)\.PlainText\b)"_s);
        for (auto it = labels.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            if (!plain.match(ownMembers(source, match.capturedEnd() - 1)).hasMatch())
                faults.append(u"line %1: %2 without textFormat PlainText"_s.arg(lineOf(source, match.capturedStart()))
                                  .arg(match.captured(1)));
        }

        static const QRegularExpression controls(
            uR"((?<![\w.])(Button|ToolButton|RoundButton|CheckBox|Switch|RadioButton|ItemDelegate|SwitchDelegate|CheckDelegate|RadioDelegate|MenuItem|TabButton)\s*\{)"_s);
        static const QRegularExpression textBinding(uR"((?:^|[;\n])\s*text\s*:\s*([^;\n]*))"_s);
        for (auto it = controls.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const QString own = ownMembers(source, match.capturedEnd() - 1);
            const auto text = textBinding.match(own);
            if (text.hasMatch() && !own.contains(u"contentItem"_s) &&
                !isCatalogueText(fileName, text.captured(1).trimmed()))
                faults.append(
                    u"line %1: %2 shows \"%3\" through its style's label"_s.arg(lineOf(source, match.capturedStart()))
                        .arg(match.captured(1), text.captured(1).trimmed()));
        }
        static const QRegularExpression toolTips(uR"(\bToolTip\.text\s*:\s*([^;\n]*))"_s);
        for (auto it = toolTips.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            if (!isCatalogueText(fileName, match.captured(1).trimmed()))
                faults.append(u"line %1: tool tip shows \"%2\""_s.arg(lineOf(source, match.capturedStart()))
                                  .arg(match.captured(1).trimmed()));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    }
};

QTEST_GUILESS_MAIN(TestQmlTextFormats)
#include "tst_qml_text_formats.moc"

// The face chosen for each interface language, from the faces a system has.
#include "l10n/InterfaceFont.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

// The installed families are passed in as a list, so the results do not depend on the fonts of the
// machine that runs the test.
class InterfaceFontTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void familyPerLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("family");
        // With every face present, a row shows which one is preferred, not merely which one is
        // available.
        const QStringList all = {u"Noto Sans"_s,          u"Noto Sans Arabic"_s, u"Noto Naskh Arabic"_s,
                                 u"Noto Nastaliq Urdu"_s, u"Noto Sans CJK SC"_s, u"Noto Sans CJK TC"_s,
                                 u"Noto Sans CJK JP"_s,   u"Noto Sans CJK KR"_s};
        QTest::newRow("arabic") << u"ar"_s << all << u"Noto Sans Arabic"_s;
        QTest::newRow("persian") << u"fa"_s << all << u"Noto Sans Arabic"_s;
        QTest::newRow("urdu") << u"ur"_s << all << u"Noto Naskh Arabic"_s;
        // Nastaliq is the second choice for Urdu. Sans Arabic stands first in this list, so the
        // order of the installed faces does not decide.
        QTest::newRow("urdu without naskh")
            << u"ur"_s << QStringList{u"Noto Sans Arabic"_s, u"Noto Nastaliq Urdu"_s} << u"Noto Nastaliq Urdu"_s;
        // A face that lacks the Urdu letters is never taken for Urdu.
        QTest::newRow("urdu with only sans arabic") << u"ur"_s << QStringList{u"Noto Sans Arabic"_s} << QString();
        QTest::newRow("simplified chinese") << u"zh"_s << all << u"Noto Sans CJK SC"_s;
        QTest::newRow("traditional chinese") << u"zh_Hant"_s << all << u"Noto Sans CJK TC"_s;
        QTest::newRow("japanese") << u"ja"_s << all << u"Noto Sans CJK JP"_s;
        QTest::newRow("korean") << u"ko"_s << all << u"Noto Sans CJK KR"_s;
        // Matching ignores case, but the answer carries the chooser's own spelling and not the
        // installed one.
        QTest::newRow("names differ in case") << u"ja"_s << QStringList{u"noto sans cjk jp"_s} << u"Noto Sans CJK JP"_s;
        // An empty family means that the default font stays, both for languages without a special
        // face and when no suitable face is installed.
        QTest::newRow("latin keeps the default") << u"de"_s << all << QString();
        QTest::newRow("nothing installed") << u"zh"_s << QStringList() << QString();
    }
    void familyPerLanguage() {
        QFETCH(QString, locale);
        QFETCH(QStringList, installed);
        QFETCH(QString, family);
        QCOMPARE(interfaceFontFamily(LocaleId::parse(locale), installed), family);
    }
};

// No application object is created, as the choice works on strings alone.
QTEST_APPLESS_MAIN(InterfaceFontTest)
#include "tst_interface_font.moc"

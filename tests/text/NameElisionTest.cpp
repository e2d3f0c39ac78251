// SPDX-License-Identifier: MIT
#include "NameElision.h"

#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every character one unit wide, so the table reads as what a narrow row shows.
int letters(const QString &text)
{
    // Passed to NameElision as its measuring function, so every width in the tables is a count of
    // UTF-16 units and the ellipsis costs one.
    return int(text.size());
}

} // namespace

// Both tests run without fonts or widgets, since the code under test measures text through the
// function it is given.
class NameElisionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One card's rows at one width: the parts all rows share go first, then the model is cut so the
    // rows still read apart, and what differs between them (the window) stays whole.
    void cardRows_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("shown");
        const QStringList gemini{u"gemini-2.5-pro · REQUESTS"_s, u"gemini-2.5-flash · REQUESTS"_s};
        QTest::newRow("names that fit stay whole") << QStringList{u"Codex · 5 h"_s, u"Codex · 7 dní"_s} << 20
                                                   << QStringList{u"Codex · 5 h"_s, u"Codex · 7 dní"_s};
        // The full names take 25 and 27 letters. Without " · REQUESTS" they take 14 and 16, which
        // fits 22 with no letter cut.
        QTest::newRow("the shared part goes first")
            << gemini << 22 << QStringList{u"gemini-2.5-pro"_s, u"gemini-2.5-flash"_s};
        // The cut falls in the middle because the names differ at their ends: 8 letters, the
        // ellipsis and "pro" make 12, as do 6, the ellipsis and "flash".
        QTest::newRow("then the model is cut apart")
            << gemini << 12 << QStringList{u"gemini-2…pro"_s, u"gemini…flash"_s};
        QTest::newRow("a shared model goes before the window")
            << QStringList{u"Codex · 5 h"_s, u"Codex · 7 dní"_s} << 8 << QStringList{u"5 h"_s, u"7 dní"_s};
        // " · 7 dní" takes 8 of the 14, leaving 6 for the model: the ellipsis and "flash".
        QTest::newRow("a differing window is never cut first")
            << QStringList{u"gemini-2.5-pro · 5 h"_s, u"gemini-2.5-flash · 7 dní"_s} << 14
            << QStringList{u"gemi…pro · 5 h"_s, u"…flash · 7 dní"_s};
        // The kept end starts at the whole word, although both words begin with "Reason"; cutting
        // at the first differing letter would leave fragments.
        QTest::newRow("long models keep the word they differ in")
            << QStringList{u"GPT-5-Codex-Max Extra High Reasoning · 5 h"_s,
                           u"GPT-5-Codex-Max Extra High Reasonless · 5 h"_s}
            << 24 << QStringList{u"GPT-5-Codex-Ma…Reasoning"_s, u"GPT-5-Codex-M…Reasonless"_s};
        // "Claude" is in all three rows and goes, but "7 dní" is in two and has to stay. In the
        // last row " · Opus" leaves 3 of the 10, and the space before the ellipsis is dropped, so
        // the result is 9 wide.
        QTest::newRow("three rows, a part only some share")
            << QStringList{u"Claude · 5 h"_s, u"Claude · 7 dní"_s, u"Claude · 7 dní · Opus"_s} << 10
            << QStringList{u"5 h"_s, u"7 dní"_s, u"7… · Opus"_s};
        // With no other rows, nothing counts as shared. The last two parts take 15 of 18, so the
        // model gets two letters and the ellipsis.
        QTest::newRow("a lone row cuts its model, keeps its window")
            << QStringList{u"Claude · 7 dní · Opus"_s} << 18 << QStringList{u"Cl… · 7 dní · Opus"_s};
        // " · 7 dní" alone is wider than 7, so the window is given up and both rows end up alike.
        QTest::newRow("no room for the window: cut at the right")
            << QStringList{u"gemini-2.5-pro · 5 h"_s, u"gemini-2.5-flash · 7 dní"_s} << 7
            << QStringList{u"gemini…"_s, u"gemini…"_s};
        QTest::newRow("one part alone") << QStringList{u"gemini-2.5-pro"_s, u"gemini-2.5-flash"_s} << 8
                                        << QStringList{u"gemi…pro"_s, u"ge…flash"_s};
    }

    void cardRows()
    {
        QFETCH(QStringList, names);
        QFETCH(int, width);
        QFETCH(QStringList, shown);
        QStringList got;
        for (qsizetype i = 0; i < names.size(); ++i) {
            QStringList others = names;
            // Removal is by index, so a second row with the same text would still be among the
            // others.
            others.removeAt(i);
            got << NameElision::rowName(names[i], others, width, letters);
            // Checked before the final comparison, so a row that is too wide is reported with its
            // own text.
            QVERIFY2(letters(got.last()) <= width, qPrintable(got.last()));
        }
        QCOMPARE(got, shown);
    }

    void tailKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << u"Historie · Claude"_s << QString() << 20 << u"Historie · Claude"_s;
        // The tail takes 8 of the 25, so the rest is cut to 16 letters and the ellipsis.
        QTest::newRow("the account stays")
            << u"Historie · OpenAI Codex · Práce"_s << u" · Práce"_s << 25 << u"Historie · OpenA… · Práce"_s;
        QTest::newRow("without an account, cut at the right")
            << u"Historie · Google Gemini CLI"_s << QString() << 20 << u"Historie · Google G…"_s;
        // The tail would leave a single place of the 9, so it is dropped and the text is cut at
        // the right.
        QTest::newRow("too narrow for the tail")
            << u"Historie · OpenAI Codex · Práce"_s << u" · Práce"_s << 9 << u"Historie…"_s;
    }

    void tailKept()
    {
        QFETCH(QString, text);
        QFETCH(QString, tail);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QCOMPARE(NameElision::keepingTail(text, tail, width, letters), shown);
    }
};

QUOTAGLASS_REGISTER_TEST(NameElisionTest)
#include "NameElisionTest.moc"

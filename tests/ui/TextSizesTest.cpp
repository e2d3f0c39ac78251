// SPDX-License-Identifier: MIT
// Sizes kept across the panel's openings: a label measured from what is kept must measure as Qt
// measures it, whatever other label, font or margin measured the same text before.
#include "TextSizes.h"
#include "ElidedLabel.h"
#include "Style.h"
#include "WrappedLabel.h"

#include "TestSupport.h"

#include <QFontMetrics>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// Measures the same texts through Qt's own QLabel and through the project's labels, and expects
// equal sizes although the latter reuse measures kept in TextSizes. A Look bundles what can change
// a label's size, and dress() puts it on the reference and on the tested label alike, so any
// difference comes from the measuring. The other tests check that wrapped heights follow font,
// text and width, and that the number of kept measures stays bounded. The kept measures are shared
// by all labels, so they carry over from one label to the next.
struct Look {
    QFont font;
    int margin = 0;
    int indent = -1;
    QMargins contents;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

template <class Label> void dress(Label &label, const Look &look)
{
    label.setFont(look.font);
    label.setMargin(look.margin);
    label.setIndent(look.indent);
    label.setContentsMargins(look.contents);
    label.setAlignment(look.alignment);
}

// A font sized in pixels reports a point size of -1, so a kept measure told apart by point size
// alone would confuse two such fonts.
QFont pixelFont(int pixels)
{
    QFont font = Style::font(13);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

class TextSizesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Supplies the texts as rows and leaves the looks in m_looks, since each text has to pass
    // through all of them within one row.
    void labelsMeasureAsQtDoes_data()
    {
        QTest::addColumn<QString>("text");
        // The same text in looks that differ in one thing each, measured one after the other.
        const auto look = [](QFont font, int margin = 0, int indent = -1, QMargins contents = {},
                             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
            return Look{std::move(font), margin, indent, contents, alignment};
        };
        const QList<Look> looks{
            look(Style::font(10)),
            look(Style::font(13, QFont::DemiBold)),
            look(Style::font(10), 4),
            look(Style::font(10), 0, 12, {}, Qt::AlignLeft | Qt::AlignTop),
            look(Style::font(10), 0, -1, {3, 5, 7, 9}),
            look(pixelFont(22)),
        };
        QTest::newRow("czech") << u"Obnovení: 20. 12. 2026 10:36 · žluťoučký kůň"_s;
        QTest::newRow("short") << u"5 h"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("long")
            << u"Při tomto tempu dojde za 45 min, obnovení za 2 h, a pak zase znovu a znovu"_s;
        m_looks = looks;
    }

    void labelsMeasureAsQtDoes()
    {
        QFETCH(QString, text);
        // Every pass builds new labels, so the second round can match only if measures kept from
        // other labels are right for these.
        for (int round = 0; round < 2; ++round) { // the second round reads what the first one kept
            for (const Look &look : std::as_const(m_looks)) {
                const QString where =
                    u"%1 pt %2 px, margin %3, indent %4, round %5"_s.arg(look.font.pointSizeF())
                        .arg(look.font.pixelSize())
                        .arg(look.margin)
                        .arg(look.indent)
                        .arg(round);
                QLabel reference(text);
                // QLabel would otherwise guess the format from the text. Fixing it to plain text
                // keeps the comparison about sizes.
                reference.setTextFormat(Qt::PlainText);
                dress(reference, look);
                PlainLabel plain(text);
                dress(plain, look);
                QCOMPARE(plain.sizeHint(), reference.sizeHint());
                QCOMPARE(plain.minimumSizeHint(), reference.minimumSizeHint());

                ElidedLabel elided(text);
                dress(elided, look);
                const QMargins margins = elided.contentsMargins();
                // The elided label asks for the full text's width plus the contents margins, but
                // not for the margin or indent: with contents {3, 5, 7, 9} that is 3 + 7 = 10
                // pixels more than the text. Its height must still equal QLabel's.
                QVERIFY2(elided.sizeHint() == QSize(QFontMetrics(look.font).horizontalAdvance(text) +
                                                        margins.left() + margins.right(),
                                                    reference.sizeHint().height()),
                         qPrintable(where));
                // Only the height is compared, because an elided label may become narrower than
                // its text.
                QCOMPARE(elided.minimumSizeHint().height(), reference.minimumSizeHint().height());
            }
        }
    }

    void wrappedHeightsFollowFontTextAndWidth()
    {
        const QString text =
            u"Nová data musí poskytnout běžící Antigravity CLI, samotná kontrola nic nestahuje."_s;
        // `small` and `again` share text and font and must agree. `large` differs only in font and
        // `other` only in text, so a kept height handed to the wrong label shows up as a failed
        // comparison.
        WrappedLabel small(text), large(text), again(text), other(u"Krátký text"_s);
        small.setFont(Style::font(10));
        large.setFont(pixelFont(30));
        again.setFont(Style::font(10));
        other.setFont(Style::font(10));
        const int narrow = 120, wide = 2000;
        const int smallNarrow = small.heightForWidth(narrow);
        QVERIFY(large.heightForWidth(narrow) > smallNarrow);
        // At 2000 pixels the text needs fewer lines than at 120, so the height kept for the narrow
        // width must not be returned for the wide one.
        QVERIFY(small.heightForWidth(wide) < smallNarrow);
        QCOMPARE(again.heightForWidth(narrow), smallNarrow);
        QVERIFY(other.heightForWidth(narrow) < smallNarrow);
        QVERIFY(large.sizeHint().width() > small.sizeHint().width());
        // One label whose font and text change is measured anew.
        again.setFont(pixelFont(30));
        QCOMPARE(again.heightForWidth(narrow), large.heightForWidth(narrow));
        again.setText(u"Krátký text"_s);
        // Both text and font now match `other`, after this label has already been measured in two
        // fonts with the longer text. An old height held in the label itself would fail here.
        again.setFont(Style::font(10));
        QCOMPARE(again.heightForWidth(narrow), other.heightForWidth(narrow));
    }

    void keepsABoundedNumberOfMeasures()
    {
        // Texts that age ("před 2 minutami") must not make the kept measures grow without end.
        ElidedLabel label;
        // 3000 different texts are almost six times the limit of 512, so older measures must be
        // dropped on the way.
        for (int minutes = 0; minutes < 3000; ++minutes) {
            label.setFullText(u"před %1 minutami"_s.arg(minutes));
            // The result is not needed; asking for the hint is what makes the label measure its
            // text.
            label.sizeHint();
        }
        QVERIFY(TextSizes::size() <= 512);
        // Without this, keeping nothing at all would also satisfy the limit.
        QVERIFY(TextSizes::size() > 0);
    }

private:
    // Filled by labelsMeasureAsQtDoes_data(), which Qt Test runs before the test itself. Were it
    // empty, the loop over the looks would compare nothing and still pass.
    QList<Look> m_looks;
};

QUOTAGLASS_REGISTER_TEST(TextSizesTest)
#include "TextSizesTest.moc"

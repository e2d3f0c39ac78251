// SPDX-License-Identifier: MIT
// Where the panel opens for a click, on screens given as values.
#include "PanelPlacement.h"
#include "DashboardView.h"

#include "TestSupport.h"

using namespace Qt::StringLiterals;

// Checks the geometry that decides where the panel opens, with screens and clicks passed as plain
// rectangles and points, so no real display layout matters. A click is first turned into logical
// coordinates, then the area free of a desktop bar is worked out, and the panel is placed inside
// it. nearestEdge() is checked separately, as it moves a pointer position to the closest side of
// an area. Each case is a data row, and the function of the same name without `_data` runs once
// per row.
class PanelPlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect small(0, 0, 1280, 620);
        // Centred on the icon, the panel would start at 1250 − 182 = 1068 and run off the right
        // side, so it is pushed back to 1280 − 365 = 915.
        QTest::newRow("under a top-right icon")
            << QPoint(1250, 10) << QRect(0, 30, 1280, 770) << QRect(915, 30, 365, 590);
        QTest::newRow("above a bottom icon")
            << QPoint(600, 790) << QRect(0, 0, 1280, 760) << QRect(418, 170, 365, 590);
        // There is room here for a gap: the panel starts at 13, which is 8 below the click, and
        // ends at 603 of 620.
        QTest::newRow("1280x620, icon at the top") << QPoint(640, 5) << small << QRect(458, 13, 365, 590);
        // Only 580 pixels are free, so the height shrinks from 590 to 580 instead of reaching past
        // the area.
        QTest::newRow("1280x620 behind a 40 px bar")
            << QPoint(640, 20) << QRect(0, 40, 1280, 580) << QRect(458, 40, 365, 580);
        QTest::newRow("2x on 1280x800")
            << QPoint(620, 392) << QRect(0, 0, 640, 376) << QRect(275, 0, 365, 376);
    }

    void placement()
    {
        QFETCH(QPoint, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect frame = PanelPlacement::place(anchor, available, QSize(DashboardView::panelWidth, 590));
        QCOMPARE(frame, expected);
        // Guards new rows as well: an expected frame that leaves the available area fails even
        // when place() returns exactly that.
        QVERIFY(available.contains(frame));
    }

    void logicalClick_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<std::optional<QPoint>>("pointer");
        QTest::addColumn<std::optional<QPoint>>("logical");
        // One screen of 1280x800 at twice the pixels, as with GDK_SCALE=2, and a plain one beside it.
        QTest::newRow("2x: logical point, pointer on it")
            << QPoint(1250, 10) << std::optional(QPoint(1251, 12)) << std::optional(QPoint(1250, 10));
        // 2500 is also a valid logical x on the second screen. The pointer settles it, being next
        // to the halved point (1250, 10).
        QTest::newRow("2x: device point, pointer on it")
            << QPoint(2500, 20) << std::optional(QPoint(1251, 12)) << std::optional(QPoint(1250, 10));
        // Both readings land on the first screen, as (1200, 780) or halved as (600, 390); the one
        // closer to the pointer wins.
        QTest::newRow("2x: device point that reads as logical too")
            << QPoint(1200, 780) << std::optional(QPoint(601, 389)) << std::optional(QPoint(600, 390));
        QTest::newRow("2x: logical point in the device range")
            << QPoint(600, 790) << std::optional(QPoint(598, 788)) << std::optional(QPoint(600, 790));
        QTest::newRow("2x: pointer unknown")
            << QPoint(600, 790) << std::optional<QPoint>() << std::optional(QPoint(600, 790));
        // 1580 is below both screens in logical terms, which leaves the halved point as the only
        // reading, however far away the pointer is.
        QTest::newRow("2x: device only, pointer far away")
            << QPoint(2400, 1580) << std::optional(QPoint(10, 10)) << std::optional(QPoint(1200, 790));
        QTest::newRow("plain screen")
            << QPoint(1900, 10) << std::optional(QPoint(1900, 12)) << std::optional(QPoint(1900, 10));
        // Even halved, 2500 lies outside the doubled screen, so there is no point to return.
        QTest::newRow("on no screen")
            << QPoint(5000, 10) << std::optional(QPoint(1900, 12)) << std::optional<QPoint>();
    }

    void logicalClick()
    {
        QFETCH(QPoint, click);
        QFETCH(std::optional<QPoint>, pointer);
        QFETCH(std::optional<QPoint>, logical);
        const QList<PanelPlacement::Screen> screens{{QRect(0, 0, 1280, 800), 2},
                                                    {QRect(1280, 0, 1280, 800), 1}};
        QCOMPARE(PanelPlacement::logicalClick(click, screens, pointer), logical);
    }

    void clearArea_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("area");
        const QRect screen(0, 0, 1280, 800);
        // The available area is already smaller than the screen, so it is taken unchanged and
        // nothing is guessed from the click.
        QTest::newRow("the desktop's free area")
            << QPoint(1000, 13) << QRect(0, 30, 1280, 770) << QRect(0, 30, 1280, 770);
        // The click is taken as the middle of the bar: 13 from the top means 26 to leave out. At
        // the bottom, 799 − 780 = 19 gives 38, hence 762.
        QTest::newRow("26 px bar at the top") << QPoint(1000, 13) << screen << QRect(0, 26, 1280, 774);
        QTest::newRow("40 px bar at the bottom") << QPoint(600, 780) << screen << QRect(0, 0, 1280, 762);
        QTest::newRow("bar on the left") << QPoint(15, 400) << screen << QRect(30, 0, 1250, 800);
        QTest::newRow("bar on the right") << QPoint(1269, 400) << screen << QRect(0, 0, 1260, 800);
        // A distance of zero gives a bar of zero, and the whole screen stays available.
        QTest::newRow("at the very edge") << QPoint(1279, 0) << screen << screen;
        // The top is nearest, but doubling 380 would leave almost nothing, so the cut stops at
        // 200.
        QTest::newRow("far from every edge") << QPoint(640, 380) << screen << QRect(0, 200, 1280, 600);
    }

    void clearArea()
    {
        QFETCH(QPoint, click);
        QFETCH(QRect, available);
        QFETCH(QRect, area);
        QCOMPARE(PanelPlacement::clearArea(click, QRect(0, 0, 1280, 800), available), area);
        // Whatever the click, the panel then opens inside that area and off the bar.
        const QRect frame = PanelPlacement::place(click, area, QSize(DashboardView::panelWidth, 590));
        QVERIFY(area.contains(frame));
    }

    void nearestEdge_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("edge");
        QTest::newRow("near the top") << QPoint(300, 100) << QPoint(300, 30);
        QTest::newRow("near the bottom") << QPoint(700, 700) << QPoint(700, 799);
        QTest::newRow("near the left") << QPoint(20, 400) << QPoint(0, 400);
        QTest::newRow("near the right") << QPoint(1270, 400) << QPoint(1279, 400);
        // A position outside is pulled onto the side it lies beyond, and its other coordinate is
        // kept.
        QTest::newRow("off the screen") << QPoint(-50, 300) << QPoint(0, 300);
    }

    void nearestEdge()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, edge);
        // The area starts at y = 30, and QRect counts its last pixel as inside, so the far sides
        // are 1279 and 799, not 1280 and 800.
        QCOMPARE(PanelPlacement::nearestEdge(pointer, QRect(0, 30, 1280, 770)), edge);
    }
};

QUOTAGLASS_REGISTER_TEST(PanelPlacementTest)
#include "PanelPlacementTest.moc"

// SPDX-License-Identifier: MIT
// The panel closes when it loses the focus, except to a dialog of its own: the folder chooser. It
// runs offscreen and, as its own entry, under a real window manager on Xvfb.
#include "TestSupport.h"
#include "TrayFixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// A click of the real pointer at the middle of `widget`, as the X server delivers it.
bool clickOnScreen(const QWidget *widget)
{
    const QPoint point = widget->mapToGlobal(widget->rect().center());
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"mousemove"_s, QString::number(point.x()), QString::number(point.y()),
                                 u"click"_s, u"1"_s});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

} // namespace

class PanelDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderChooserKeepsThePanelOpen_data()
    {
        QTest::addColumn<bool>("inPanel");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("folder chosen") << false << true;
        QTest::newRow("chooser cancelled") << false << false;
        // As on a layer shell, where the panel can have no windows of its own.
        QTest::newRow("in the panel, folder chosen") << true << true;
        QTest::newRow("in the panel, cancelled") << true << false;
    }

    void folderChooserKeepsThePanelOpen()
    {
        QFETCH(bool, inPanel);
        QFETCH(bool, chosen);
        TrayFixture fixture;
        // A dot folder, as the tools sign in to, which the chooser must show and take.
        QVERIFY(QDir(fixture.dir.path()).mkdir(u".codex-work"_s));
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        // From a tray at the top right, as on most desktops.
        tray->openDashboardAt(QPoint(1200, 5));
        QPointer<DashboardView> panel = tray->dashboard();
        QVERIFY(panel);
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        panel->setPopupFree(inPanel);
        panel->showAddAccount(true);
        auto *name = panel->findChild<QLineEdit *>(u"accountNameField"_s);
        QVERIFY(name);
        QTest::keyClicks(name, u"prace"_s);
        auto *choose = panel->findChild<QPushButton *>(u"chooseFolderButton"_s);
        QVERIFY(choose);
        // Under a window manager the pointer clicks through the X server, whose time lets the
        // manager hand the new dialog the focus as it would after a user's click.
        const bool windowManager = QGuiApplication::platformName() == u"xcb"_s;
        if (windowManager)
            QVERIFY(clickOnScreen(choose));
        else
            QTest::mouseClick(choose, Qt::LeftButton);
        QPointer<QFileDialog> chooser;
        QTRY_VERIFY((chooser = panel->findChild<QFileDialog *>(u"folderChooser"_s)) && chooser->isVisible());
        QCOMPARE(chooser->isWindow(), !inPanel);
        if (!windowManager)
            chooser->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), inPanel ? static_cast<QWidget *>(panel) : chooser);
        QVERIFY(panel && tray->dashboard() == panel);
        QVERIFY(panel->isVisible());
        QVERIFY(panel->showsAddAccount());
        // Beside the panel, which stays in sight.
        if (windowManager && !inPanel)
            QVERIFY(!chooser->frameGeometry().intersects(panel->frameGeometry()));
        auto *field = panel->findChild<QLineEdit *>(u"accountFolderField"_s);
        QCOMPARE(field->isVisible(), !inPanel);

        // The folder picked, then the chooser's own button; or Escape.
        const QString folder = fixture.dir.filePath(u".codex-work"_s);
        if (chosen) {
            // Typed into the chooser's own field, as one may type a hidden folder's path.
            auto *typed = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(typed);
            typed->setText(folder);
            QTRY_COMPARE(chooser->selectedFiles(), QStringList{folder});
            auto *buttons = chooser->findChild<QDialogButtonBox *>();
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Open));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!chooser);
        // The panel has the focus back, on the page with what was typed and chosen.
        QTRY_COMPARE(QApplication::activeWindow(), panel.data());
        QVERIFY(panel && tray->dashboard() == panel);
        QVERIFY(panel->showsAddAccount());
        QCOMPARE(name->text(), u"prace"_s);
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), chosen ? folder : QString());

        // Any other window still closes it.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!tray->dashboard());
    }
};

QUOTAGLASS_REGISTER_TEST(PanelDialogTest)
#include "PanelDialogTest.moc"

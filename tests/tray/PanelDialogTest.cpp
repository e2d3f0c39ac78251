// SPDX-License-Identifier: MIT
// The panel closes when it loses the focus, except to a dialog of its own: the folder chooser.
#include "TestSupport.h"
#include "TrayFixture.h"

#include <QFileDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Opens the panel from the tray, then the folder chooser from its add-account page, and moves the
// window activation between them. The panel must survive losing it to the chooser and close on
// losing it to an unrelated window.
class PanelDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderChooserKeepsThePanelOpen()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        tray->openDashboard();
        // Turns null if the panel is deleted, where a plain pointer would dangle.
        QPointer<DashboardView> panel = tray->dashboard();
        QVERIFY(panel);
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        panel->showAddAccount(true);
        auto *choose = panel->findChild<QPushButton *>(u"chooseFolderButton"_s);
        QVERIFY(choose);
        choose->click();
        QFileDialog *chooser = nullptr;
        // The lookup is repeated on each try, so the chooser may be created and shown some time
        // after the click.
        QTRY_VERIFY((chooser = panel->findChild<QFileDialog *>(u"folderChooser"_s)) && chooser->isVisible());
        chooser->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(chooser));
        QCOMPARE(tray->dashboard(), panel.data());
        QVERIFY(panel->isVisible());
        QVERIFY(panel->showsAddAccount());

        // The panel gets the focus back first, so that the closing below comes from the panel
        // itself losing it.
        chooser->reject();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QVERIFY(tray->dashboard());
        // Any other window still closes it.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!tray->dashboard());
    }
};

QUOTAGLASS_REGISTER_TEST(PanelDialogTest)
#include "PanelDialogTest.moc"

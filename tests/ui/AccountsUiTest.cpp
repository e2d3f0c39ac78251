// SPDX-License-Identifier: MIT
// The settings group of the accounts and the page that adds one, as a user reaches them.
#include "AccountList.h"
#include "ClaudeClientError.h"
#include "DashboardView.h"
#include "ElidedLabel.h"
#include "HistoryStore.h"

#include "PanelPlatform.h"
#include "ScriptedSources.h"
#include "TestSupport.h"

#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Drives a real DashboardView over scripted sources and checks its accounts: the settings group,
// the page that adds one, the cards, the history and the folder chooser. For each test, init
// builds a new temporary home, settings and stores. A test then fills AccountList, hands the list
// to the UsageStore with setAddedAccounts where cards or fetched states matter, and creates the
// view, through view() on the settings page or directly with a last argument of false on the
// cards. Controls are looked up by object name through shown and texts, which pass over hidden
// ones.
class AccountsUiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Members go in reverse order of declaration: the view first, then the stores, then the
    // settings, and the folder that holds the settings file last. A new member belongs after
    // whatever it depends on.
    std::unique_ptr<QSettings> m_settings;
    // The store's sources are made from this script, so it stands before the store and outlives
    // it.
    Script m_script;
    std::unique_ptr<UsageStore> m_store;
    std::unique_ptr<LaunchAtLoginController> m_loginItem;
    std::unique_ptr<TelemetryStore> m_telemetry;
    std::unique_ptr<DashboardView> m_view;

    // init points HOME here, which is why the view shows home()/prace as "~/prace".
    QString home() const { return m_dir->filePath(u"home"_s); }
    QString folder(const QString &name) const
    {
        // Creating the folder is part of the call, so a test can pass the result straight to
        // AccountList::add. An existing folder is left as it is, and the path returned is
        // absolute.
        QDir().mkpath(home() + u'/' + name);
        return home() + u'/' + name;
    }

    template <class T = QWidget> T *shown(const QString &name) const
    {
        // isVisibleTo asks whether the widget would show if the view did, so a control scrolled
        // out of sight still counts. Without a match the result is nullptr; a test that goes on to
        // use it has to check first.
        for (T *widget : m_view->findChildren<T *>(name)) {
            if (widget->isVisibleTo(m_view.get()))
                return widget;
        }
        return nullptr;
    }

    QStringList texts(const QString &name) const
    {
        // The texts come in the order findChildren returns the labels, and the tests compare that
        // order as well as the contents.
        QStringList result;
        for (QLabel *label : m_view->findChildren<QLabel *>(name)) {
            if (label->isVisibleTo(m_view.get()))
                result << label->text();
        }
        return result;
    }

    DashboardView &view()
    {
        // The last argument opens the view on its settings page. Accounts that the page should
        // list have to be added before this call, unless the test itself adds them through the
        // page.
        m_view = std::make_unique<DashboardView>(*m_store, *m_loginItem, *m_telemetry, *m_settings, true);
        m_view->show();
        return *m_view;
    }

    void savePicture(const QString &name)
    {
        QTest::qWait(20); // the layouts settle, as before any real paint
        // The picture lands in the current working directory under the given name. The result of
        // save is not checked, so a picture that cannot be written does not fail the test.
        m_view->grab().save(QDir::current().filePath(name + u".png"_s));
    }

    void click(const QString &name)
    {
        // A failed QVERIFY2 returns from this helper alone: the test is marked as failed, but its
        // next line still runs.
        auto *button = shown<QPushButton>(name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        // The view may put off part of its answer to a click. Running the posted events and then
        // the event queue lets that work finish before the caller looks at the result.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(home());
        // Both the view's "~" and the tools' default folders depend on the environment. HOME is
        // redirected and the tools' own variables are removed, so the accounts of whoever runs the
        // tests do not show up in them.
        qputenv("HOME", home().toLocal8Bit());
        for (const char *variable : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME"})
            qunsetenv(variable);
        // An INI file at an explicit path keeps the test away from the settings of the user who
        // runs it.
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        // With false the store starts no fetch by itself; sources answer when a test calls refresh
        // or fetchWithPrompt.
        m_store = std::make_unique<UsageStore>(*m_settings, false, m_script.sources());
        m_loginItem =
            std::make_unique<LaunchAtLoginController>(std::make_unique<ScriptedLogin>(), *m_settings);
        m_telemetry = std::make_unique<TelemetryStore>(*m_settings, std::make_unique<RecordingBackend>());
    }

    // Qt Test runs this after each test, a failed one too, so the view is gone before the next
    // init replaces the stores it was built on.
    void cleanup() { m_view.reset(); }

    void settingsGroupListsAddedAccountsByService()
    {
        // Under each service its accounts, each with its folder from the home and its sign-in as
        // the last fetch told, else as its tool's identity file tells; nothing where neither knows.
        TestSupport::writeFile(
            folder(u"prace"_s) + u"/.claude.json"_s,
            R"({"oauthAccount":{"emailAddress":"jana@firma.cz","organizationName":"Firma s.r.o."}})");
        QVERIFY(
            AccountList::add(*m_settings, QuotaProvider::gemini, folder(u"gemini-projekt"_s), u"Projekt"_s));
        // The accounts are added as Gemini, Claude, Codex, Codex, but expected on the page as
        // Codex, Claude, Gemini. The groups thus follow an order of their own, while inside a
        // group the order of adding stays: "Domů" comes before "Jinde".
        QVERIFY(AccountList::add(*m_settings, QuotaProvider::claude, folder(u"prace"_s), u"Práce"_s));
        QVERIFY(
            AccountList::add(*m_settings, QuotaProvider::codex, folder(u"codex-domu"_s), u"<b>Domů</b>"_s));
        // A folder beside the home and not in it, so the row has to show its whole path instead of
        // one starting with "~".
        const QString outside = m_dir->filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(AccountList::add(*m_settings, QuotaProvider::codex, outside, u"Jinde"_s));
        // Codex answers through a real (fake) app-server, Claude finds no sign-in in its folder,
        // Gemini's tool is not there.
        m_settings->setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        m_settings->setValue(u"geminiExecutable"_s, m_dir->filePath(u"no-gemini"_s));
        qputenv("FAKE_CODEX_MODE", "normal");
        m_store->setAddedAccounts(AccountList::added(*m_settings));
        view();
        QCOMPARE(texts(u"accountGroupTitle"_s),
                 (QStringList{u"OpenAI Codex"_s, u"Claude"_s, u"Google Gemini CLI"_s}));
        QCOMPARE(texts(u"accountTitle"_s),
                 (QStringList{u"<b>Domů</b>"_s, u"Jinde"_s, u"Práce"_s, u"Projekt"_s}));
        // Nothing has been fetched yet. "Práce" counts as signed in because its .claude.json names
        // an account; the other three folders hold no such file and their rows say nothing about a
        // sign-in.
        QCOMPARE(texts(u"accountFolder"_s),
                 (QStringList{u"~/codex-domu"_s, outside, u"~/prace · přihlášeno"_s, u"~/gemini-projekt"_s}));
        // The answers, as they come, outweigh the identity file.
        QCoro::waitFor(m_store->refresh());
        m_view->render();
        // After the fetch both Codex accounts are signed in, and "Práce" turns to not signed in
        // although its identity file is still there. Gemini stays without a word, since its
        // executable does not exist and so nothing was learned.
        QCOMPARE(texts(u"accountFolder"_s),
                 (QStringList{u"~/codex-domu · přihlášeno"_s, outside + u" · přihlášeno"_s,
                              u"~/prace · nepřihlášeno"_s, u"~/gemini-projekt"_s}));
        QCOMPARE(texts(u"accountIdentity"_s), QStringList{u"jana@firma.cz · Firma s.r.o."_s});
        // One account is called "<b>Domů</b>" on purpose. A QLabel left to detect the format would
        // draw it as bold text; as plain text the user sees the name exactly as typed.
        for (QLabel *label : m_view->findChildren<QLabel *>(u"accountTitle"_s))
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // Right after the visible sections, before the start at login.
        QWidget *section = shown(u"accountsSection"_s);
        QVERIFY(section);
        // Positions are mapped to the view, because the y() of widgets with different parents
        // cannot be compared.
        const auto top = [this](QWidget *widget) { return widget->mapTo(m_view.get(), QPoint()).y(); };
        QVERIFY(top(shown(u"visibility_gemini"_s)) < top(section));
        QVERIFY(top(section) < top(shown(u"launchAtLoginToggle"_s)));
        QVERIFY(shown<QPushButton>(u"addAccountButton"_s));
        m_view->findChild<QScrollArea *>(u"contentScroll"_s)->ensureWidgetVisible(section, 0, 0);
        savePicture(u"accounts-settings"_s);

        // Renamed, the account stays under its service.
        shown(u"account_"_s + AccountList::added(*m_settings).value(1).key)
            ->findChild<QPushButton *>(u"renameAccountButton"_s)
            ->click();
        // The account being renamed is the second one added, the Claude one, although it stands
        // third on the page. The list from AccountList::added keeps the order of adding, not that
        // of the groups.
        QWidget *editor = shown(u"renameEditor"_s);
        QVERIFY(editor);
        QCOMPARE(editor->parentWidget()->findChild<QLabel *>(u"accountGroupTitle"_s)->text(), u"Claude"_s);
        QVERIFY(editor->parentWidget()->findChild<QLabel *>(u"accountGroupTitle"_s)->isVisible());
    }

    void renameAndRemoveInPlace()
    {
        // The key identifies the account in its row's object name and in AccountList::find. It
        // stays the same while the name changes from "Práce" to "Firma", so the row can be found
        // again after the rename.
        const auto work = AccountList::add(*m_settings, QuotaProvider::codex, folder(u"w"_s), u"Práce"_s);
        QVERIFY(AccountList::add(*m_settings, QuotaProvider::codex, folder(u"h"_s), u"Domů"_s));
        view();
        // The spy's count is the thread through this test: 0 after the refused rename, 1 after the
        // accepted one, still 1 after a cancelled removal, 2 after the confirmed one.
        QSignalSpy changed(m_view.get(), &DashboardView::accountsChanged);
        auto *row = shown(u"account_"_s + work->key);
        QVERIFY(row);
        row->findChild<QPushButton *>(u"renameAccountButton"_s)->click();
        auto *field = shown<QLineEdit>(u"renameAccountField"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), u"Práce"_s);
        // "Domů" belongs to the other account, so Return is refused. The editor stays open with
        // the message, which is why the next attempt can type into the same field.
        field->setText(u"Domů"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(texts(u"renameRefusal"_s), QStringList{u"Účet s tímto názvem už existuje."_s});
        QCOMPARE(changed.size(), 0);
        field->setText(u"Firma"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // The list may be rebuilt only once the event loop runs, hence the retry. The renamed
        // account keeps its place ahead of "Domů".
        QTRY_COMPARE(texts(u"accountTitle"_s), (QStringList{u"Firma"_s, u"Domů"_s}));
        QCOMPARE(AccountList::find(*m_settings, work->key)->name, u"Firma"_s);
        QCOMPARE(changed.size(), 1);

        // Asked in the row first; "Zrušit" keeps the account.
        const auto askToRemove = [&] {
            // The row is looked up by key on each call, as the rename may have replaced the widget
            // that `row` points to.
            QWidget *asked = shown(u"account_"_s + work->key);
            asked->findChild<QPushButton *>(u"removeAccountButton"_s)->click();
            QWidget *confirmation = asked->findChild<QWidget *>(u"removeConfirmation"_s);
            QVERIFY(confirmation && confirmation->isVisible());
            // The question takes the place of the button that asked it; cancelling brings the
            // button back, as checked below.
            QVERIFY(!asked->findChild<QPushButton *>(u"removeAccountButton"_s)->isVisible());
            QCOMPARE(confirmation->findChild<QLabel *>()->text(), u"Odebrat účet Firma?"_s);
            QCOMPARE(confirmation->findChild<QPushButton *>(u"confirmRemoveAccountButton"_s)->text(),
                     u"Odebrat"_s);
            QCOMPARE(confirmation->findChild<QPushButton *>(u"cancelRemoveAccountButton"_s)->text(),
                     u"Zrušit"_s);
        };
        askToRemove();
        shown<QPushButton>(u"cancelRemoveAccountButton"_s)->click();
        QVERIFY(shown<QPushButton>(u"removeAccountButton"_s));
        QVERIFY(!shown(u"removeConfirmation"_s));
        QVERIFY(AccountList::find(*m_settings, work->key));
        QCOMPARE(changed.size(), 1);
        askToRemove();
        m_view->findChild<QScrollArea *>(u"contentScroll"_s)
            ->ensureWidgetVisible(shown(u"removeConfirmation"_s));
        savePicture(u"account-remove-confirmation"_s);
        shown<QPushButton>(u"confirmRemoveAccountButton"_s)->click();
        QTRY_COMPARE(texts(u"accountTitle"_s), QStringList{u"Domů"_s});
        QVERIFY(!AccountList::find(*m_settings, work->key));
        QCOMPARE(changed.size(), 2);
    }

    void addPageRefusesAndAdds()
    {
        // The folder has to exist for the refusal below to be about its being added already and
        // not about its absence.
        folder(u".codex"_s);
        view();
        QSignalSpy changed(m_view.get(), &DashboardView::accountsChanged);
        click(u"addAccountButton"_s);
        QVERIFY(m_view->showsAddAccount());
        QCOMPARE(m_view->findChild<QLabel *>(u"titleLabel"_s)->text(), u"Přidat účet"_s);
        QVERIFY(!shown(u"accountsSection"_s));
        QCOMPARE(shown<QPushButton>(u"settingsButton"_s)->accessibleName(), u"Zpět"_s);
        // The project field belongs to Gemini; it appears below once that service is chosen.
        QVERIFY(!shown(u"accountProjectField"_s));

        // Each service's whole command from the start, the folder standing in until one is given.
        for (const auto &[button, command] :
             {std::pair{u"provider_claude"_s,
                        u"env -u CLAUDE_SECURESTORAGE_CONFIG_DIR CLAUDE_CONFIG_DIR=~/… claude auth login"_s},
              {u"provider_gemini"_s, u"GEMINI_CLI_HOME=~/… gemini"_s},
              {u"provider_codex"_s, u"CODEX_HOME=~/… codex login"_s}}) {
            click(button);
            // The loop ends on Codex, so the page is already at that service when ~/.codex is
            // typed in next.
            QCOMPARE(shown<QPlainTextEdit>(u"signInCommand"_s)->toPlainText(), command);
        }

        // The default folder is one already added.
        auto *folderField = shown<QLineEdit>(u"accountFolderField"_s);
        folderField->setText(u"~/.codex"_s);
        // setText does not emit textEdited, which QLineEdit keeps for the user's own edits. The
        // page listens for that signal, so the test emits it by hand after each change.
        Q_EMIT folderField->textEdited(folderField->text());
        QCOMPARE(shown<QLineEdit>(u"accountNameField"_s)->text(), u".codex"_s);
        // Once a folder is given, the command holds its absolute path in single quotes. A shell
        // does not expand "~" inside quotes, so the short form would not work there.
        QCOMPARE(shown<QPlainTextEdit>(u"signInCommand"_s)->toPlainText(),
                 u"CODEX_HOME='"_s + home() + u"/.codex' codex login"_s);
        click(u"confirmAddAccountButton"_s);
        QCOMPARE(texts(u"addAccountRefusal"_s), QStringList{u"Tato složka už je přidána."_s});
        QVERIFY(AccountList::added(*m_settings).isEmpty());
        savePicture(u"accounts-add-refused"_s);

        // Claude, in a folder whose name needs quoting; another service clears the name typed for
        // this one, and the folder's suggestion takes its place.
        click(u"provider_claude"_s);
        // The apostrophe is the hard case for the command. Inside single quotes it cannot be
        // escaped, so the quote is closed, an escaped apostrophe follows, and a new quote opens:
        // it's becomes it'\''s.
        const QString odd = folder(u"it's mine"_s);
        folderField->setText(odd);
        Q_EMIT folderField->textEdited(odd);
        QCOMPARE(shown<QPlainTextEdit>(u"signInCommand"_s)->toPlainText(),
                 u"env -u CLAUDE_SECURESTORAGE_CONFIG_DIR CLAUDE_CONFIG_DIR='"_s + home() +
                     u"/it'\\''s mine' claude auth login"_s);
        // All of it in sight, however many lines it takes.
        auto *command = shown<QPlainTextEdit>(u"signInCommand"_s);
        // The long command wraps over more than two lines, and the field has to grow until its
        // scroll bar has nowhere to go. Both follow from the layout, which settles later, hence
        // the retries.
        QTRY_VERIFY(command->document()->lineCount() > 2);
        QTRY_COMPARE(command->verticalScrollBar()->maximum(), 0);
        QVERIFY(shown<QLabel>(u"addAccountRefusal"_s) == nullptr);
        auto *name = shown<QLineEdit>(u"accountNameField"_s);
        QCOMPARE(name->text(), u"it's mine"_s);
        name->setText(u"Moje"_s);
        Q_EMIT name->textEdited(name->text());
        click(u"provider_gemini"_s);
        QVERIFY(shown(u"accountProjectField"_s));
        QCOMPARE(name->text(), u"it's mine"_s);
        // With no folder there is nothing to suggest a name from. Switching the service still
        // clears the typed "Gemini", so the name ends up empty.
        folderField->clear();
        Q_EMIT folderField->textEdited(QString());
        name->setText(u"Gemini"_s);
        Q_EMIT name->textEdited(name->text());
        click(u"provider_claude"_s);
        QCOMPARE(name->text(), QString());
        folderField->setText(odd);
        Q_EMIT folderField->textEdited(odd);
        name->setText(u"Moje"_s);
        Q_EMIT name->textEdited(name->text());
        m_view->findChild<QScrollArea *>(u"contentScroll"_s)->ensureWidgetVisible(shown(u"signInCommand"_s));
        savePicture(u"accounts-add-command"_s);
        click(u"confirmAddAccountButton"_s);
        QVERIFY(!m_view->showsAddAccount());
        QVERIFY(m_view->showsSettings());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts(u"accountGroupTitle"_s), QStringList{u"Claude"_s});
        QCOMPARE(texts(u"accountTitle"_s), QStringList{u"Moje"_s});
        // The folder is stored as it is, without the quoting that was needed for the command line.
        QCOMPARE(AccountList::added(*m_settings).value(0).folder, odd);

        // "Zpět" and "Zrušit" both lead back to the settings, storing nothing.
        for (const QString &leave : {u"settingsButton"_s, u"cancelAddAccountButton"_s}) {
            click(u"addAccountButton"_s);
            QVERIFY(m_view->showsAddAccount());
            click(leave);
            QVERIFY(!m_view->showsAddAccount());
            QVERIFY(shown(u"accountsSection"_s));
        }
        QCOMPARE(AccountList::added(*m_settings).size(), 1);
    }

    void panelShowsOneCardPerAccount()
    {
        // The added account runs a real (fake) app-server that answers from its folder.
        m_settings->setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        qputenv("FAKE_CODEX_MODE", "normal");
        const QString work = folder(u"codex-prace"_s);
        // The fake app-server reads this file from the account's folder: 90 % used gives the 10 %
        // remaining that is checked below and that the tray summary begins with.
        TestSupport::writeFile(work + u"/used-percent"_s, "90");
        const auto added = AccountList::add(*m_settings, QuotaProvider::codex, work, u"Práce"_s);
        QVERIFY(added);
        m_store->setAddedAccounts(AccountList::added(*m_settings));
        QCoro::waitFor(m_store->refresh());
        // The last argument of false opens the view on the cards instead of the settings.
        m_view = std::make_unique<DashboardView>(*m_store, *m_loginItem, *m_telemetry, *m_settings, false);
        m_view->show();

        QStringList cards;
        auto *list = m_view->findChild<QWidget *>(u"providerList"_s);
        // The layout is walked because its order is the order on the screen. Spacers in it have no
        // widget, hence the null check.
        for (int i = 0; i < list->layout()->count(); ++i) {
            QWidget *widget = list->layout()->itemAt(i)->widget();
            if (widget && widget->isVisibleTo(m_view.get()) && widget->objectName().startsWith(u"card_"_s))
                cards << widget->objectName();
        }
        // The added account's card stands directly behind the default card of the same provider,
        // named after the provider and the account's key.
        QCOMPARE(cards, (QStringList{u"card_codex"_s, u"card_codex_"_s + added->key, u"card_antigravity"_s,
                                     u"card_claude"_s, u"card_gemini"_s}));
        auto *card = shown(u"card_codex_"_s + added->key);
        QCOMPARE(card->findChild<QLabel *>(u"cardTitle"_s)->text(), u"OpenAI Codex · Práce"_s);
        QCOMPARE(m_store->snapshot(AccountId::of(*added)).readings.value(0).remainingPercent, 10.0);
        QCOMPARE(m_store->menuSummary().left(5), u"C 10%"_s);
        savePicture(u"accounts-two-codex-cards"_s);

        // Removed, its card goes with it.
        QVERIFY(AccountList::remove(*m_settings, added->key));
        // Removing the account from the settings does not reach the store; it learns of it when it
        // is given the new list.
        m_store->setAddedAccounts(AccountList::added(*m_settings));
        m_view->render();
        // findChild also finds hidden widgets, so this asks for the card to be gone and not merely
        // out of sight.
        QVERIFY(!m_view->findChild<QWidget *>(u"card_codex_"_s + added->key));
    }

    void buttonsFollowTheirProvidersCards()
    {
        // An added Claude account reads its sign-in from its folder alone: no keyring, no prompt.
        const auto added =
            AccountList::add(*m_settings, QuotaProvider::claude, folder(u"claude-prace"_s), u"Práce"_s);
        QVERIFY(added);
        m_store->setAddedAccounts(AccountList::added(*m_settings));
        m_script[QuotaProvider::claude].answer =
            std::unexpected(ClaudeClientError::keychainPermissionRequired);
        // The fetch names the provider without an account key, which stands for its default
        // account. That is the one whose scripted answer asks for permission.
        QCoro::waitFor(m_store->fetchWithPrompt({QuotaProvider::claude, {}}));
        m_view = std::make_unique<DashboardView>(*m_store, *m_loginItem, *m_telemetry, *m_settings, false);
        m_view->show();

        QStringList order;
        auto *list = m_view->findChild<QWidget *>(u"providerList"_s);
        for (int i = 0; i < list->layout()->count(); ++i) {
            QWidget *widget = list->layout()->itemAt(i)->widget();
            if (widget && widget->isVisibleTo(m_view.get()))
                order << widget->objectName();
        }
        // A provider's button follows the last of its cards: the keychain button comes after the
        // added Claude account's card, not between the two.
        QCOMPARE(order, (QStringList{u"card_codex"_s, u"card_antigravity"_s, u"antigravityConnectButton"_s,
                                     u"card_claude"_s, u"card_claude_"_s + added->key,
                                     u"claudeKeychainButton"_s, u"card_gemini"_s}));
        // The search includes hidden buttons, so there is a single keychain button however many
        // Claude accounts there are.
        QCOMPARE(m_view->findChildren<QPushButton *>(QRegularExpression(u"KeychainButton"_s)).size(), 1);
    }

    void anAddedAccountsHistoryIsItsOwn()
    {
        HistoryStore history(m_dir->filePath(u"history.sqlite3"_s), HistoryStore::Role::application);
        m_store->setHistory(&history);
        m_settings->setValue(u"codexExecutable"_s, TestSupport::fake(u"fake-codex"_s));
        qputenv("FAKE_CODEX_MODE", "normal");
        const QString work = folder(u"codex-prace"_s);
        TestSupport::writeFile(work + u"/used-percent"_s, "90");
        const auto added = AccountList::add(*m_settings, QuotaProvider::codex, work, u"Práce"_s);
        QVERIFY(added);
        m_store->setAddedAccounts(AccountList::added(*m_settings));
        QCoro::waitFor(m_store->refresh());
        // Waits until the history has taken in the readings of the refresh; otherwise the charts
        // could be asked for before there is anything stored to draw.
        QVERIFY(history.waitForPendingWork());
        m_view = std::make_unique<DashboardView>(*m_store, *m_loginItem, *m_telemetry, *m_settings, false);
        m_view->show();
        m_view->render();

        // The default account's history holds its own reading ("r") alone, the added one's its own.
        const auto charts = [this] {
            QStringList names;
            // A reading seen once has a line saying so in place of its chart.
            for (QWidget *chart : m_view->findChildren<QWidget *>()) {
                // 13 and 11 are the lengths of the prefixes "historyChart_" and "historyFew_";
                // what remains is the id of the reading.
                if (chart->objectName().startsWith(u"historyChart_"_s))
                    names << chart->objectName().mid(13);
                else if (chart->objectName().startsWith(u"historyFew_"_s))
                    names << chart->objectName().mid(11);
            }
            // Sorted, so that the comparison does not depend on the order of the widgets in the
            // tree.
            names.sort();
            return names;
        };
        m_view->showHistory(QuotaProvider::codex);
        QCOMPARE(m_view->findChild<QLabel *>(u"titleLabel"_s)->text(), u"Historie · OpenAI Codex"_s);
        QTRY_COMPARE(charts(), QStringList{u"r"_s});
        m_view->showHistory(std::nullopt);
        auto *card = shown(u"card_codex_"_s + added->key);
        QVERIFY(card);
        m_view->showHistory(QuotaProvider::codex, *added);
        auto *title = m_view->findChild<ElidedLabel *>(u"titleLabel"_s);
        QCOMPARE(title->text(), u"Historie · OpenAI Codex · Práce"_s);
        // Too long for the header: the provider's name gives way, the account's stays.
        QVERIFY(title->isElided());
        QVERIFY2(title->shownText().startsWith(u"Historie · O"_s) &&
                     title->shownText().endsWith(u"… · Práce"_s),
                 qPrintable(title->shownText()));
        // These two ids come from the fake app-server. The default account's "r" is missing among
        // them, so the two Codex histories are kept apart.
        QTRY_COMPARE(charts(), (QStringList{u"codex-primary"_s, u"codex-secondary"_s}));
        // The history is a local object and the store outlives this function, so the view goes
        // first and the store is then told to let go of it.
        m_view.reset();
        m_store->setHistory(nullptr);
    }

    void folderChooserIsQtsOwnStartingAtHome()
    {
        view();
        click(u"addAccountButton"_s);
        click(u"chooseFolderButton"_s);
        QFileDialog *chooser = nullptr;
        // The dialog opens without blocking, so the test has to wait for it. The extra parentheses
        // keep the assignment and its check together as one condition of the macro.
        QTRY_VERIFY((chooser = m_view->findChild<QFileDialog *>(u"folderChooser"_s)) && chooser->isVisible());
        QVERIFY(chooser->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // The tools keep their sign-ins in folders such as .codex or .claude-work; without the
        // Hidden filter the user could not pick one.
        QVERIFY(chooser->filter() & QDir::Hidden);
        // Canonical paths are compared, because the temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(home()).canonicalPath());
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        const QString picked = folder(u".claude-work"_s);
        // Emitting the signal stands in for the user's choice. The page then fills in the folder
        // and suggests its last part as the name, just as it does for a typed folder.
        Q_EMIT chooser->fileSelected(picked);
        chooser->close();
        QCOMPARE(shown<QLineEdit>(u"accountFolderField"_s)->text(), picked);
        QCOMPARE(shown<QLineEdit>(u"accountNameField"_s)->text(), u".claude-work"_s);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included here, after
// the class is complete.
QUOTAGLASS_REGISTER_TEST(AccountsUiTest)
#include "AccountsUiTest.moc"

// SPDX-License-Identifier: MIT
#include "AccountsSection.h"

#include "AccountList.h"
#include "FlatButton.h"
#include "Style.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Lists the added accounts and lets each be renamed or removed in its row. reflectState reads them
// from the settings, rebuilds the groups only when they differ from m_shown, then refreshes the
// folder lines from what the store knows. A successful rename or removal goes through AccountList
// first; a zero timer then runs reflectState and emits accountsChanged, so no widget is deleted
// while its own signal is still running. m_folderLines points at labels inside the rows, so it
// must be cleared whenever the rows go.
FlatButton *smallButton(const QString &text, const QString &name)
{
    auto *button = new FlatButton(text, name);
    button->setFont(Style::font(12));
    button->setLink();
    button->setMinimumWidth(1);
    return button;
}

// Joins whichever parts are present, so an organization alone shows without a separator. With
// neither, the result is empty and row() leaves the identity line out.
QString identityLine(const AccountIdentity &identity)
{
    QStringList parts;
    if (identity.email)
        parts << *identity.email;
    if (identity.organization)
        parts << *identity.organization;
    return parts.join(u" · "_s);
}

// The folder as the user would type it: under the home, from `~`.
QString shortFolder(const QString &folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return u"~"_s;
    // The added slash keeps a sibling folder from matching: with home /home/me, /home/me2 stays
    // whole, while /home/me/.codex loses its first 8 characters and becomes ~/.codex.
    if (home != u"/"_s && folder.startsWith(home + u'/'))
        return u"~"_s + folder.mid(home.size());
    return folder;
}

// Escape leaves the rename field without saving, Enter saves it.
class NameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> cancelled;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && cancelled) {
            // The key ends here: passed on to the parents, it could reach
            // DashboardView::keyPressEvent, where Escape leaves the whole page.
            event->accept();
            cancelled();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

AccountsSection::AccountsSection(QSettings &settings, const UsageStore &store, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_store(store)
{
    setObjectName(u"accountsSection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(Style::label(u"Účty"_s, Style::font(13, QFont::Bold), {}, true));
    auto *groups = new QWidget;
    // The groups have a container of their own, so clearing this layout leaves the heading and the
    // add button alone.
    m_groups = new QVBoxLayout(groups);
    m_groups->setContentsMargins(0, 0, 0, 0);
    m_groups->setSpacing(10);
    column->addWidget(groups);
    FlatButton *add = smallButton(u"Přidat účet…"_s, u"addAccountButton"_s);
    connect(add, &QPushButton::clicked, this, &AccountsSection::addRequested);
    column->addWidget(add, 0, Qt::AlignLeft);
    reflectState();
}

void AccountsSection::reflectState()
{
    const QList<Account> accounts = AccountList::added(m_settings);
    // Unchanged lists keep their rows, so a rename under way is not thrown away by a redraw.
    if (accounts != m_shown) {
        m_shown = accounts;
        // The labels die with the rows below, so their pointers have to go too.
        m_folderLines.clear();
        // takeAt gives back only the layout item; its widget is deleted separately, and takes the
        // group's title, rows and any open rename editor with it.
        while (QLayoutItem *item = m_groups->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // One group per service under its title, which stays in sight while a row is renamed.
        for (QuotaProvider provider : QuotaProviders::allCases()) {
            QVBoxLayout *rows = nullptr;
            for (const Account &account : accounts) {
                if (account.provider != provider)
                    continue;
                // The group is made at its first account, so a service without added accounts
                // shows no title.
                if (!rows) {
                    auto *group = new QWidget;
                    group->setObjectName(u"accountGroup_"_s + QuotaProviders::rawValue(provider));
                    rows = new QVBoxLayout(group);
                    rows->setContentsMargins(0, 0, 0, 0);
                    rows->setSpacing(6);
                    QLabel *title = Style::label(QuotaProviders::title(provider),
                                                 Style::font(12, QFont::DemiBold), {}, true);
                    title->setObjectName(u"accountGroupTitle"_s);
                    rows->addWidget(title);
                    m_groups->addWidget(group);
                }
                rows->addWidget(row(account));
            }
        }
    }
    // Runs for an unchanged list too, since the store may have learnt of a sign-in or sign-out
    // since the last call.
    for (const Account &account : std::as_const(m_shown)) {
        if (const auto line = m_folderLines.constFind(account.key); line != m_folderLines.cend())
            showFolderLine(account, *line);
    }
}

void AccountsSection::showFolderLine(const Account &account, const FolderLine &line) const
{
    // What is already known, without a fetch or a keyring of its own: the last fetch's answer, else
    // the identity file its tool keeps.
    std::optional<bool> signedIn = m_store.signedIn(AccountId::of(account));
    // The identity file only fills in for a missing answer; a false from the store stands.
    if (!signedIn && line.identified)
        signedIn = true;
    QString text = shortFolder(account.folder);
    if (signedIn)
        text += *signedIn ? u" · přihlášeno"_s : u" · nepřihlášeno"_s;
    line.label->setText(text);
    line.label->setToolTip(account.folder);
    // An empty optional is not equal to false, so an unknown state keeps the secondary colour and
    // only a known sign-out turns orange.
    Style::setColor(line.label,
                    signedIn == false ? Style::orange(Style::Surface::window) : Style::secondary());
}

// Builds one account's row with the removal question hidden inside it. The folder label starts
// empty and is registered in m_folderLines; reflectState fills it once all rows exist.
QWidget *AccountsSection::row(const Account &account)
{
    auto *row = new QWidget;
    row->setObjectName(u"account_"_s + account.key);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    QLabel *title = Style::label(account.name, Style::font(12), {}, true);
    title->setObjectName(u"accountTitle"_s);
    layout->addWidget(title);
    const std::optional<AccountIdentity> identity = AccountList::identity(account);
    const QString who = identity ? identityLine(*identity) : QString();
    if (!who.isEmpty()) {
        QLabel *identity = Style::label(who, Style::caption(), Style::secondary(), true);
        identity->setObjectName(u"accountIdentity"_s);
        layout->addWidget(identity);
    }
    QLabel *folder = Style::label({}, Style::caption(), Style::secondary(), true);
    folder->setObjectName(u"accountFolder"_s);
    // This reads the outer optional, not the label of the same name above: an identity with
    // neither email nor organization has no line of its own but still counts as identified.
    m_folderLines.insert(account.key, {folder, identity.has_value()});
    layout->addWidget(folder);
    auto *actions = new QWidget;
    auto *buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    FlatButton *rename = smallButton(u"Přejmenovat"_s, u"renameAccountButton"_s);
    // The account is captured by copy because the parameter is a reference that need not outlive
    // this call. The button is a child of the row, so the row pointer is valid at any click.
    connect(rename, &QPushButton::clicked, this, [this, account, row] { startRenaming(account, row); });
    buttons->addWidget(rename);
    FlatButton *remove = smallButton(u"Odebrat"_s, u"removeAccountButton"_s);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addWidget(actions);

    // Asked in the row first: a removal at once would put the next row's button under the pointer.
    auto *confirmation = new QWidget;
    confirmation->setObjectName(u"removeConfirmation"_s);
    auto *asking = new QVBoxLayout(confirmation);
    asking->setContentsMargins(0, 0, 0, 0);
    asking->setSpacing(4);
    asking->addWidget(Style::label(u"Odebrat účet %1?"_s.arg(account.name), Style::font(12), {}, true));
    auto *answers = new QHBoxLayout;
    answers->setSpacing(12);
    FlatButton *confirm = smallButton(u"Odebrat"_s, u"confirmRemoveAccountButton"_s);
    FlatButton *keep = smallButton(u"Zrušit"_s, u"cancelRemoveAccountButton"_s);
    answers->addWidget(confirm);
    answers->addWidget(keep);
    answers->addStretch();
    asking->addLayout(answers);
    confirmation->hide();
    layout->addWidget(confirmation);
    connect(remove, &QPushButton::clicked, this, [actions, confirmation, keep] {
        actions->hide();
        confirmation->show();
        // Hiding the actions hides the focused button; the focus goes to the answer that changes
        // nothing.
        keep->setFocus(Qt::OtherFocusReason);
    });
    connect(keep, &QPushButton::clicked, this, [actions, confirmation, remove] {
        confirmation->hide();
        actions->show();
        remove->setFocus(Qt::OtherFocusReason);
    });
    connect(confirm, &QPushButton::clicked, this, [this, key = account.key] {
        // The history keeps the account's rows under its key.
        if (AccountList::remove(m_settings, key)) {
            // Not now: the clicked button belongs to the row being replaced.
            QTimer::singleShot(0, this, [this] {
                reflectState();
                Q_EMIT accountsChanged();
            });
        }
    });
    return row;
}

// Puts an editor in the row's place. The row is only hidden, so cancelling can show it again
// without a rebuild.
void AccountsSection::startRenaming(const Account &account, QWidget *row)
{
    auto *editor = new QWidget;
    editor->setObjectName(u"renameEditor"_s);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *field = new NameField(account.name);
    field->setObjectName(u"renameAccountField"_s);
    field->setAccessibleName(u"Název účtu"_s);
    // QLineEdit counts UTF-16 units, and a character such as an emoji can take two: a maximum of
    // 40 would allow 80 units here, enough for 40 of those.
    field->setMaxLength(int(AccountList::maxNameLength) * 2);
    field->setFont(Style::font(12));
    column->addWidget(field);
    QLabel *refusal = Style::label({}, Style::caption(), Style::red(Style::Surface::window), true);
    refusal->setObjectName(u"renameRefusal"_s);
    refusal->hide();
    column->addWidget(refusal);
    auto *buttons = new QHBoxLayout;
    FlatButton *save = smallButton(u"Uložit"_s, u"saveAccountNameButton"_s);
    FlatButton *cancel = smallButton(u"Zrušit"_s, u"cancelRenameButton"_s);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch();
    column->addLayout(buttons);

    // The cast holds because reflectState puts each row directly into a group widget with a
    // QVBoxLayout; a row nested any deeper would break it.
    auto *rows = static_cast<QVBoxLayout *>(row->parentWidget()->layout());
    rows->insertWidget(rows->indexOf(row), editor);
    // Shown at once, so that the field can take the focus at the end of this method.
    editor->show();
    row->hide();
    // A redraw may have replaced both meanwhile.
    const auto close = [this, editor = QPointer(editor), row = QPointer(row)] {
        // Put off because the caller is the field or the cancel button, both inside the editor.
        // Deleting a cleared pointer does nothing, but the row has to be checked before it is
        // shown.
        QTimer::singleShot(0, this, [editor, row] {
            delete editor;
            if (row)
                row->show();
        });
    };
    field->cancelled = close;
    connect(cancel, &QPushButton::clicked, this, close);
    const auto commit = [this, key = account.key, field, refusal] {
        const auto renamed = AccountList::rename(m_settings, key, field->text());
        // A refused name keeps the editor open with the typed text, and the reason appears under
        // the field.
        if (!renamed) {
            refusal->setText(description(renamed.error()));
            refusal->show();
            return;
        }
        // Clearing also forces the rebuild when the name was saved unchanged; the lists would
        // otherwise compare equal and the editor would stay open.
        m_shown.clear(); // the row shows the new name once rebuilt
        QTimer::singleShot(0, this, [this] {
            reflectState();
            Q_EMIT accountsChanged();
        });
    };
    connect(save, &QPushButton::clicked, this, commit);
    connect(field, &QLineEdit::returnPressed, this, commit);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

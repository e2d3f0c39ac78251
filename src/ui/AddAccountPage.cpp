// SPDX-License-Identifier: MIT
#include "AddAccountPage.h"

#include "AccountList.h"
#include "PanelPlacement.h"
#include "ProviderRegistry.h"
#include "Style.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Collects the provider, sign-in folder and name of a new account and stores it through
// AccountList. Changes of provider or folder go through folderEdited(), which suggests a name
// until the user types one, and then update(), which adjusts the project row and the sign-in
// command. add() either shows the refusal on the page or emits added() with the stored account.
// Leaving the page is up to whoever receives added() or cancelled().
QLabel *fieldLabel(const QString &text)
{
    return Style::label(text, Style::caption(), Style::secondary(), true);
}

// The visible caption is a separate label not tied to the field, so the field carries an
// accessible name of its own.
QLineEdit *field(const QString &name, const QString &accessibleName)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(accessibleName);
    edit->setFont(Style::font(12));
    return edit;
}

} // namespace

AddAccountPage::AddAccountPage(QSettings &settings, bool popupFree, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_popupFree(popupFree), m_form(new QWidget)
{
    setObjectName(u"addAccountPage"_s);
    setFont(Style::font(12));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_form);
    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(fieldLabel(u"Služba"_s));
    // Buttons, not a list: a popup of its own would take the focus from the panel.
    auto *providerRow = new QHBoxLayout;
    providerRow->setSpacing(2);
    m_providers = new QButtonGroup(this);
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        if (!descriptor->acceptsAddedAccounts())
            continue;
        const QuotaProvider provider = descriptor->provider;
        auto *button = new QPushButton(descriptor->shortTitle);
        button->setObjectName(u"provider_"_s + QuotaProviders::rawValue(provider));
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setMinimumWidth(1);
        m_providers->addButton(button, int(provider));
        providerRow->addWidget(button);
    }
    providerRow->addStretch();
    column->addLayout(providerRow);
    m_providers->buttons().constFirst()->setChecked(true);
    connect(m_providers, &QButtonGroup::idClicked, this, &AddAccountPage::providerChanged);

    column->addWidget(fieldLabel(u"Složka s přihlášením"_s));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(4);
    m_folder = field(u"accountFolderField"_s, u"Složka s přihlášením"_s);
    m_folder->setPlaceholderText(u"~/.codex-prace"_s);
    folderRow->addWidget(m_folder, 1);
    auto *choose = new QPushButton(u"Vybrat…"_s);
    choose->setObjectName(u"chooseFolderButton"_s);
    choose->setAutoDefault(false);
    choose->setMinimumWidth(1);
    connect(choose, &QPushButton::clicked, this, &AddAccountPage::chooseFolder);
    folderRow->addWidget(choose);
    column->addLayout(folderRow);
    connect(m_folder, &QLineEdit::textEdited, this, &AddAccountPage::folderEdited);

    column->addWidget(fieldLabel(u"Název"_s));
    m_name = field(u"accountNameField"_s, u"Název"_s);
    m_name->setMaxLength(int(AccountList::maxNameLength) * 2);
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_nameEdited = true; });
    column->addWidget(m_name);

    m_projectRow = new QWidget;
    auto *projectColumn = new QVBoxLayout(m_projectRow);
    projectColumn->setContentsMargins(0, 0, 0, 0);
    projectColumn->setSpacing(8);
    m_projectLabel = fieldLabel({});
    projectColumn->addWidget(m_projectLabel);
    m_project = field(u"accountProjectField"_s, {});
    m_project->setPlaceholderText(u"nepovinné"_s);
    projectColumn->addWidget(m_project);
    column->addWidget(m_projectRow);

    column->addWidget(fieldLabel(u"Přihlášení do této složky:"_s));
    m_command = new QPlainTextEdit;
    m_command->setObjectName(u"signInCommand"_s);
    m_command->setAccessibleName(u"Přihlášení do této složky"_s);
    m_command->setReadOnly(true);
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_command->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_command->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Style::font(11).pointSizeF());
    m_command->setFont(mono);
    m_command->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As tall as its lines, so the whole command shows, at any width.
    connect(m_command->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] {
                const QTextDocument *document = m_command->document();
                qreal lines = 0;
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                    lines += document->documentLayout()->blockBoundingRect(block).height();
                // The edit scrolls once its lines pass the viewport less one margin and a pixel.
                m_command->setFixedHeight(int(std::ceil(lines + 2 * document->documentMargin())) + 1 +
                                          2 * m_command->frameWidth());
            });
    column->addWidget(m_command);

    m_refusal = Style::label({}, Style::caption(), Style::red(Style::Surface::window), true);
    m_refusal->setObjectName(u"addAccountRefusal"_s);
    m_refusal->hide();
    column->addWidget(m_refusal);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Zrušit"_s);
    cancel->setObjectName(u"cancelAddAccountButton"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &AddAccountPage::cancelled);
    buttons->addWidget(cancel);
    auto *confirm = new QPushButton(u"Přidat"_s);
    confirm->setObjectName(u"confirmAddAccountButton"_s);
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &AddAccountPage::add);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    for (QLineEdit *edit : {m_folder, m_name, m_project})
        connect(edit, &QLineEdit::returnPressed, this, &AddAccountPage::add);
    update();
}

// Relies on a checked button, as checkedId() is -1 without one. The constructor checks Codex, and
// the exclusive group then keeps one checked.
QuotaProvider AddAccountPage::provider() const
{
    return QuotaProvider(m_providers->checkedId());
}

void AddAccountPage::setProvider(QuotaProvider provider)
{
    if (QAbstractButton *button = m_providers->button(int(provider)))
        button->setChecked(true);
    providerChanged();
}

void AddAccountPage::providerChanged()
{
    // A name given for one service's account is no name for another's.
    m_nameEdited = false;
    m_name->clear();
    folderEdited();
}

void AddAccountPage::setFolder(const QString &folder)
{
    m_folder->setText(folder);
    folderEdited();
}

void AddAccountPage::chooseFolder()
{
    // Qt's own chooser: the desktop's may hide the dot folders the tools sign in to.
    auto *dialog = new QFileDialog(this, u"Složka s přihlášením"_s, QDir::homePath());
    dialog->setObjectName(u"folderChooser"_s);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    connect(dialog, &QFileDialog::fileSelected, this, &AddAccountPage::setFolder);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    if (!m_popupFree) {
        // Window-modal, so the panel knows to stay open while it shows; once it closes the panel
        // takes the focus back, so that leaving it closes it again.
        connect(dialog, &QDialog::finished, this, [this] { window()->activateWindow(); });
        placeBesidePanel(*dialog);
        dialog->open();
        return;
    }
    // Its lists and the completion would open as windows of their own: the path is typed or
    // walked to with the folder list and the buttons beside it.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setSizeGripEnabled(false);
    // Names only: the panel is too narrow for the columns beside them.
    dialog->setViewMode(QFileDialog::List);
    for (const char *name : {"lookInCombo", "lookInLabel", "fileTypeCombo", "fileTypeLabel", "sidebar"}) {
        if (auto *part = dialog->findChild<QWidget *>(QString::fromLatin1(name)))
            part->hide();
    }
    if (auto *typed = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s))
        typed->setCompleter(nullptr);
    // Where it is, which the hidden list of parent folders would have said.
    QLabel *where = fieldLabel(dialog->directory().absolutePath());
    where->setObjectName(u"chooserFolder"_s);
    if (auto *folders = dialog->findChild<QFileSystemModel *>())
        connect(folders, &QFileSystemModel::rootPathChanged, where, &QLabel::setText);
    connect(dialog, &QDialog::finished, this, [this, where] {
        delete where;
        m_form->show();
        m_folder->setFocus(Qt::OtherFocusReason);
    });
    m_form->hide();
    layout()->addWidget(where);
    layout()->addWidget(dialog);
    dialog->show();
    dialog->setFocus(Qt::OtherFocusReason);
}

void AddAccountPage::placeBesidePanel(QWidget &dialog) const
{
    // Beside the panel, on the side with more room, rather than centred over it: the page and
    // what was typed on it stay in sight.
    const QScreen *screen = window()->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect panel = window()->frameGeometry();
    const QSize size = dialog.sizeHint().boundedTo(area.size());
    // The gap and the dialog's frame, whose width is known only once it shows.
    const int apart = 3 * PanelPlacement::gap;
    const bool left = panel.left() - area.left() > area.right() - panel.right();
    const int x = left ? panel.left() - apart - size.width() : panel.right() + 1 + PanelPlacement::gap;
    const int y = std::clamp(panel.top(), area.top(), area.bottom() + 1 - size.height());
    dialog.resize(size);
    dialog.move(std::clamp(x, area.left(), area.right() + 1 - size.width()), y);
}

void AddAccountPage::folderEdited()
{
    // A refusal concerned the earlier input, so it disappears with the first change.
    m_refusal->hide();
    // The suggestion depends on the provider as well as the folder, so switching providers can
    // change it. An emptied folder clears the suggested name.
    if (!m_nameEdited) {
        const QString folder = m_folder->text().trimmed();
        m_name->setText(
            folder.isEmpty()
                ? QString()
                : AccountList::suggestedName(provider(), AccountList::normalizedFolder(provider(), folder)));
    }
    update();
}

void AddAccountPage::update()
{
    const QString project = ProviderRegistry::descriptor(provider()).projectLabel;
    m_projectRow->setVisible(!project.isEmpty());
    m_projectLabel->setText(project);
    m_project->setAccessibleName(project);
    // The whole command from the start, the folder standing in until one is given.
    const QString folder = m_folder->text().trimmed();
    m_command->setPlainText(AccountList::signInCommand(
        provider(), folder.isEmpty() ? QString() : AccountList::normalizedFolder(provider(), folder)));
}

void AddAccountPage::add()
{
    const QString folder = m_folder->text().trimmed();
    const bool takesProject = !ProviderRegistry::descriptor(provider()).projectLabel.isEmpty();
    const auto result =
        folder.isEmpty()
            ? std::expected<Account, AccountRefusal>(std::unexpected(AccountRefusal::folderMissing))
            : AccountList::add(m_settings, provider(), folder, m_name->text(),
                               takesProject ? m_project->text() : QString());
    if (!result) {
        m_refusal->setText(description(result.error()));
        m_refusal->show();
        return;
    }
    Q_EMIT added(*result);
}

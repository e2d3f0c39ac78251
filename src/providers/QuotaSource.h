// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"
#include "Clock.h"
#include "FetchError.h"
#include "ProviderSnapshot.h"

#include <QCoroTask>
#include <QSettings>

#include <chrono>
#include <memory>
#include <vector>

// One account of one provider, as the store sees every provider: what it is, how its readings are
// fetched, and the few actions a provider may offer beside that.
class QuotaSource {
public:
    struct Request {
        // The user asked for it: a system dialog (a keyring's permission prompt) may show.
        bool allowPrompt = false;
    };

    explicit QuotaSource(Account account) : m_account(std::move(account)) {}
    virtual ~QuotaSource() = default;
    QuotaSource(const QuotaSource &) = delete;
    QuotaSource &operator=(const QuotaSource &) = delete;

    const Account &account() const { return m_account; }
    QuotaProvider provider() const { return m_account.provider; }

    // The readings, or why there are none. Without `observedAt` they are as of the fetch's end; with
    // it they are a snapshot the provider delivered earlier (the store keeps only new ones).
    virtual QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) = 0;
    // Lets go of what it keeps for its next fetch (a server left running), as when it is hidden.
    virtual void rest() {}

    // Sources whose readings arrive in a file rather than on request: read at every check (cheaply,
    // never starting anything) and when the file changes. Empty: nothing to watch.
    virtual bool isPassive() const { return false; }
    virtual QString watchedFile() const { return {}; }

    // How often its readings are worth a history row at most; zero: after every fetch. A source that
    // delivers many times a minute keeps the latest of each interval, and a new window at once.
    virtual std::chrono::seconds historyInterval() const { return std::chrono::seconds(0); }

    // Sources that may ask for a system prompt (Claude's keyring) when `Request::allowPrompt` is set:
    // the store then tells whether the last failure needs one, and the button that allows it says this.
    virtual bool canPrompt() const { return false; }
    virtual QString promptButtonText() const { return {}; }

    // Sources that must be connected before they deliver: whether it is, as of the last check or
    // fetch; `checkConnection` looks again.
    virtual bool hasConnection() const { return false; }
    virtual bool isConnected() const { return true; }
    virtual void checkConnection() {}
    virtual Result<void> connect() { return {}; }
    virtual Result<void> disconnect() { return {}; }
    // The connect button's text, and the texts shown after a successful connect or disconnect: the
    // card's line and the notice; the settings' button that disconnects.
    struct ConnectionTexts {
        QString connectButton, connectedLine, connectedNotice, disconnectedLine, disconnectedNotice;
        QString disconnectButton;
    };
    virtual ConnectionTexts connectionTexts() const { return {}; }

private:
    Account m_account;
};

using QuotaSourceList = std::vector<std::unique_ptr<QuotaSource>>;

namespace QuotaSources {

// Each provider's default account, in provider order, with the real connectors.
QuotaSourceList defaults(QSettings &settings, const Clock &clock);
// An added account's source: its provider's, signed in to the account's folder alone.
std::unique_ptr<QuotaSource> added(const Account &account, QSettings &settings, const Clock &clock);

// For a program that runs all day: a source whose tool answers as a server may keep it running for
// a while after a fetch, for the next one; at most `most` such servers at once.
void keepServersBetweenFetches(int most);
// The children kept alive between fetches just now, idle.
int keptChildren();

} // namespace QuotaSources

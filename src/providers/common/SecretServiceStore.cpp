// SPDX-License-Identifier: MIT
#include "SecretServiceStore.h"

// GIO names struct members "signals"; this builds only because Qt keywords are off (QT_NO_KEYWORDS).
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace SecretServiceStore {

namespace {

constexpr const char *secretServiceName = "org.freedesktop.secrets";

template <class T> struct GObjectDeleter {
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

template <class T> GObjectPtr<T> shared(T *object)
{
    return GObjectPtr<T>(object ? static_cast<T *>(g_object_ref(object)) : nullptr);
}

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

// Cancels the lookup's calls once its limit has passed: a service that owns its name but never
// answers would otherwise hold each call for the bus's own 25 s.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new()), m_watch([this, limit](std::stop_token stop) {
              std::unique_lock lock(m_mutex);
              m_wake.wait_for(lock, stop, limit, [] { return false; });
              if (!stop.stop_requested())
                  g_cancellable_cancel(m_cancellable.get());
          })
    {
    }

    GCancellable *cancellable() const { return m_cancellable.get(); }
    bool passed() const { return g_cancellable_is_cancelled(m_cancellable.get()); }

private:
    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_watch; // declared last: stopped and joined before the members it uses go
};

// The process's connections to the bus and to the service, kept from one lookup to the next:
// opening them afresh costs a bus connection and memory that is never given back, per lookup.
struct Connections {
    std::mutex mutex;
    GDBusConnection *bus = nullptr;
    SecretService *service = nullptr;
    std::string owner; // the unique bus name that answered for the service when it was opened
};

Connections &connections()
{
    static auto *kept = new Connections; // lives as long as the process, like the bus
    return *kept;
}

GObjectPtr<GDBusConnection> sessionBus(GCancellable *cancellable)
{
    Connections &kept = connections();
    const std::lock_guard lock(kept.mutex);
    if (kept.bus && g_dbus_connection_is_closed(kept.bus)) {
        g_clear_object(&kept.service);
        g_clear_object(&kept.bus);
    }
    if (!kept.bus) {
        ErrorHolder error;
        kept.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error.error);
        // Held for good now: a bus that goes away must not end the program (GIO's default).
        if (kept.bus)
            g_dbus_connection_set_exit_on_close(kept.bus, FALSE);
    }
    return shared(kept.bus);
}

// The service's current unique name, "" when nobody owns it; nullopt when the bus itself failed.
std::optional<std::string> currentOwner(GDBusConnection *bus, GCancellable *cancellable)
{
    ErrorHolder error;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", secretServiceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable, &error.error);
    if (!reply) {
        gchar *remote = g_dbus_error_get_remote_error(error.error);
        const bool unowned = g_strcmp0(remote, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0;
        g_free(remote);
        return unowned ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    const gchar *name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    std::string owner(name);
    g_variant_unref(reply);
    return owner;
}

// Whether the bus can start a service for the name when nobody owns it.
bool activatable(GDBusConnection *bus, GCancellable *cancellable)
{
    ErrorHolder error;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error.error);
    if (!reply)
        return false;
    GVariantIter *names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar *name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name))
        found = g_strcmp0(name, secretServiceName) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// The kept service connection, opened again when another process now answers for the name.
// A service object of our own, never the shared one: that one caches item states, such as
// "unlocked", that the keyring may have changed since.
GObjectPtr<SecretService> secretService(const std::string &owner, GCancellable *cancellable)
{
    Connections &kept = connections();
    const std::lock_guard lock(kept.mutex);
    if (kept.service && (owner.empty() || owner != kept.owner))
        g_clear_object(&kept.service);
    if (kept.service)
        return shared(kept.service);

    ErrorHolder error;
    GObjectPtr<SecretService> opened(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &error.error));
    if (!opened)
        return nullptr;
    gchar *answering = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened.get()));
    if (answering) {
        kept.owner = answering;
        kept.service = static_cast<SecretService *>(g_object_ref(opened.get()));
    }
    g_free(answering);
    return opened;
}

Lookup search(SecretService *secrets, const QString &service, bool allowPrompt, const Deadline &deadline)
{
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray serviceName = service.toUtf8();
    g_hash_table_insert(attributes, const_cast<char *>("service"),
                        const_cast<char *>(serviceName.constData()));
    // Secrets are loaded afterwards, for an unlocked item only: asking for those of a locked one fails.
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | (allowPrompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
    ErrorHolder searchError;
    GList *items = secret_service_search_sync(secrets, nullptr, attributes, flags, deadline.cancellable(),
                                              &searchError.error);
    g_hash_table_unref(attributes);
    if (searchError.error) {
        g_list_free_full(items, g_object_unref);
        if (deadline.passed())
            return NoAnswer{};
        // A dismissed unlock dialog ends the search as cancelled.
        const bool dismissed = g_error_matches(searchError.error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        return dismissed ? Lookup(Locked{}) : Lookup(Failed{});
    }
    if (!items)
        return NotFound{};

    Lookup result = Locked{};
    for (GList *entry = items; entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            ErrorHolder loadError;
            if (secret_item_load_secret_sync(item, deadline.cancellable(), &loadError.error))
                value = secret_item_get_secret(item);
        }
        if (!value) {
            result = deadline.passed() ? Lookup(NoAnswer{}) : Lookup(Failed{});
            break;
        }
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        result = Found{QByteArray(bytes, qsizetype(length))};
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

} // namespace

Lookup find(const QString &service, bool allowPrompt, std::chrono::milliseconds limit)
{
    const Deadline deadline(limit);
    const GObjectPtr<GDBusConnection> bus = sessionBus(deadline.cancellable());
    if (!bus)
        return deadline.passed() ? Lookup(NoAnswer{}) : Lookup(NoService{});
    const std::optional<std::string> owner = currentOwner(bus.get(), deadline.cancellable());
    if (!owner || (owner->empty() && !activatable(bus.get(), deadline.cancellable())))
        return deadline.passed() ? Lookup(NoAnswer{}) : Lookup(NoService{});

    const GObjectPtr<SecretService> secrets = secretService(*owner, deadline.cancellable());
    if (!secrets)
        return deadline.passed() ? Lookup(NoAnswer{}) : Lookup(Failed{});
    return search(secrets.get(), service, allowPrompt, deadline);
}

} // namespace SecretServiceStore

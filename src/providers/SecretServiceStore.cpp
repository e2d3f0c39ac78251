// SPDX-License-Identifier: MIT
#include "SecretServiceStore.h"

// GIO names struct members "signals"; this builds only because Qt keywords are off (QT_NO_KEYWORDS).
#include <libsecret/secret.h>

#include <memory>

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

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

// Whether some process owns the name or the bus can start one for it.
bool serviceIsProvided(GDBusConnection *bus)
{
    ErrorHolder owner;
    GVariant *hasOwner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", secretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &owner.error);
    if (hasOwner) {
        gboolean owned = FALSE;
        g_variant_get(hasOwner, "(b)", &owned);
        g_variant_unref(hasOwner);
        if (owned)
            return true;
    }
    ErrorHolder listing;
    GVariant *activatable = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &listing.error);
    if (!activatable)
        return false;
    GVariantIter *names = nullptr;
    g_variant_get(activatable, "(as)", &names);
    bool found = false;
    const gchar *name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name))
        found = g_strcmp0(name, secretServiceName) == 0;
    g_variant_iter_free(names);
    g_variant_unref(activatable);
    return found;
}

} // namespace

Lookup find(const QString &service, bool allowPrompt)
{
    ErrorHolder busError;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError.error));
    if (!bus || !serviceIsProvided(bus.get()))
        return NoService{};

    ErrorHolder serviceError;
    // A service object of our own for each lookup: the shared one caches item states, such as
    // "unlocked", that the keyring may have changed since.
    GObjectPtr<SecretService> secrets(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &serviceError.error));
    if (!secrets)
        return Failed{};

    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray serviceName = service.toUtf8();
    g_hash_table_insert(attributes, const_cast<char *>("service"),
                        const_cast<char *>(serviceName.constData()));
    // Secrets are loaded afterwards, for an unlocked item only: asking for those of a locked one fails.
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | (allowPrompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
    ErrorHolder searchError;
    GList *items =
        secret_service_search_sync(secrets.get(), nullptr, attributes, flags, nullptr, &searchError.error);
    g_hash_table_unref(attributes);
    if (searchError.error) {
        // A dismissed unlock dialog ends the search as cancelled.
        const bool dismissed = g_error_matches(searchError.error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_list_free_full(items, g_object_unref);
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
            if (secret_item_load_secret_sync(item, nullptr, &loadError.error))
                value = secret_item_get_secret(item);
        }
        if (!value) {
            result = Failed{};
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

} // namespace SecretServiceStore

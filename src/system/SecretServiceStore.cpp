// SPDX-License-Identifier: MIT
#include "SecretServiceStore.h"

// The headers give the types only: the library itself is loaded when a lookup first needs it, so a
// run that never asks the keyring does not pay for loading it and the GIO family it brings.
// GIO names struct members "signals"; this builds only because Qt keywords are off (QT_NO_KEYWORDS).
#include <libsecret/secret.h>

#include <dlfcn.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace {

using Lookup = SecretStore::Lookup;
using Found = SecretStore::Found;
using NotFound = SecretStore::NotFound;
using NoService = SecretStore::NoService;
using NoAnswer = SecretStore::NoAnswer;
using Locked = SecretStore::Locked;
using Failed = SecretStore::Failed;

constexpr const char *secretServiceName = "org.freedesktop.secrets";

// Every function used here, from libsecret and from the GLib, GObject and GIO it links.
// clang-format off
#define QUOTAGLASS_SECRET_FUNCTIONS(F) \
    F(g_error_free) F(g_error_matches) F(g_free) F(g_strcmp0) \
    F(g_str_hash) F(g_str_equal) F(g_hash_table_new) F(g_hash_table_insert) \
    F(g_hash_table_unref) F(g_list_free_full) F(g_variant_new) F(g_variant_get) \
    F(g_variant_unref) F(g_variant_iter_next) F(g_variant_iter_free) F(g_object_ref) \
    F(g_object_unref) F(g_cancellable_new) F(g_cancellable_cancel) F(g_cancellable_is_cancelled) \
    F(g_io_error_quark) F(g_bus_get_sync) F(g_dbus_connection_is_closed) F(g_dbus_connection_set_exit_on_close) \
    F(g_dbus_connection_call_sync) F(g_dbus_error_get_remote_error) F(g_dbus_proxy_get_name_owner) F(secret_service_get_type) \
    F(secret_service_open_sync) F(secret_service_search_sync) F(secret_item_get_locked) F(secret_item_get_secret) \
    F(secret_item_load_secret_sync) F(secret_value_get) F(secret_value_unref)
// clang-format on

struct Api {
#define QUOTAGLASS_DECLARE(name) decltype(&::name) name = nullptr;
    QUOTAGLASS_SECRET_FUNCTIONS(QUOTAGLASS_DECLARE)
#undef QUOTAGLASS_DECLARE
};

// nullptr when the library or one of its functions is missing: then there is no Secret Service.
const Api *loadApi()
{
    void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto api = std::make_unique<Api>();
    bool complete = true;
#define QUOTAGLASS_RESOLVE(name)                                                                             \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(library, #name));                                \
    complete = complete && api->name;
    QUOTAGLASS_SECRET_FUNCTIONS(QUOTAGLASS_RESOLVE)
#undef QUOTAGLASS_RESOLVE
    // Never closed, even when incomplete: GObject types it may have registered cannot be unloaded.
    return complete ? api.release() : nullptr;
}

const Api *api()
{
    static const Api *const loaded = loadApi(); // loaded once for the process, from any thread
    return loaded;
}

// Only called once api() has answered: every lookup starts with it.
const Api &lib()
{
    return *api();
}

template <class T> struct GObjectDeleter {
    void operator()(T *object) const
    {
        if (object)
            lib().g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

template <class T> void clear(T *&object)
{
    if (object)
        lib().g_object_unref(std::exchange(object, nullptr));
}

// What GLib's own macro gives without type checks: a type is its string.
const GVariantType *variantType(const char *type)
{
    return reinterpret_cast<const GVariantType *>(type);
}

// In parentheses: GLib defines g_object_ref as a macro too.
template <class T> GObjectPtr<T> shared(T *object)
{
    return GObjectPtr<T>(object ? static_cast<T *>((lib().g_object_ref)(object)) : nullptr);
}

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            lib().g_error_free(error);
    }
};

// Cancels the lookup's calls once its limit has passed: a service that owns its name but never
// answers would otherwise hold each call for the bus's own 25 s.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(lib().g_cancellable_new()), m_watch([this, limit](std::stop_token stop) {
              std::unique_lock lock(m_mutex);
              m_wake.wait_for(lock, stop, limit, [] { return false; });
              if (!stop.stop_requested())
                  lib().g_cancellable_cancel(m_cancellable.get());
          })
    {
    }

    GCancellable *cancellable() const { return m_cancellable.get(); }
    bool passed() const { return lib().g_cancellable_is_cancelled(m_cancellable.get()); }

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
    if (kept.bus && lib().g_dbus_connection_is_closed(kept.bus)) {
        clear(kept.service);
        clear(kept.bus);
    }
    if (!kept.bus) {
        ErrorHolder error;
        kept.bus = lib().g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error.error);
        // Held for good now: a bus that goes away must not end the program (GIO's default).
        if (kept.bus)
            lib().g_dbus_connection_set_exit_on_close(kept.bus, FALSE);
    }
    return shared(kept.bus);
}

// The service's current unique name, "" when nobody owns it; nullopt when the bus itself failed.
std::optional<std::string> currentOwner(GDBusConnection *bus, GCancellable *cancellable)
{
    ErrorHolder error;
    GVariant *reply = lib().g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        lib().g_variant_new("(s)", secretServiceName), variantType("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable, &error.error);
    if (!reply) {
        gchar *remote = lib().g_dbus_error_get_remote_error(error.error);
        const bool unowned = lib().g_strcmp0(remote, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0;
        lib().g_free(remote);
        return unowned ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    const gchar *name = nullptr;
    lib().g_variant_get(reply, "(&s)", &name);
    std::string owner(name);
    lib().g_variant_unref(reply);
    return owner;
}

// Whether the bus can start a service for the name when nobody owns it.
bool activatable(GDBusConnection *bus, GCancellable *cancellable)
{
    ErrorHolder error;
    GVariant *reply = lib().g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, variantType("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error.error);
    if (!reply)
        return false;
    GVariantIter *names = nullptr;
    lib().g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar *name = nullptr;
    while (!found && lib().g_variant_iter_next(names, "&s", &name))
        found = lib().g_strcmp0(name, secretServiceName) == 0;
    lib().g_variant_iter_free(names);
    lib().g_variant_unref(reply);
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
        clear(kept.service);
    if (kept.service)
        return shared(kept.service);

    ErrorHolder error;
    GObjectPtr<SecretService> opened(lib().secret_service_open_sync(
        lib().secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &error.error));
    if (!opened)
        return nullptr;
    gchar *answering = lib().g_dbus_proxy_get_name_owner(reinterpret_cast<GDBusProxy *>(opened.get()));
    if (answering) {
        kept.owner = answering;
        kept.service = static_cast<SecretService *>((lib().g_object_ref)(opened.get()));
    }
    lib().g_free(answering);
    return opened;
}

Lookup search(SecretService *secrets, const QString &service, bool allowPrompt, const Deadline &deadline)
{
    GHashTable *attributes = lib().g_hash_table_new(lib().g_str_hash, lib().g_str_equal);
    const QByteArray serviceName = service.toUtf8();
    lib().g_hash_table_insert(attributes, const_cast<char *>("service"),
                              const_cast<char *>(serviceName.constData()));
    // Secrets are loaded afterwards, for an unlocked item only: asking for those of a locked one fails.
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | (allowPrompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
    ErrorHolder searchError;
    GList *items = lib().secret_service_search_sync(secrets, nullptr, attributes, flags,
                                                    deadline.cancellable(), &searchError.error);
    lib().g_hash_table_unref(attributes);
    if (searchError.error) {
        lib().g_list_free_full(items, lib().g_object_unref);
        if (deadline.passed())
            return NoAnswer{};
        // A dismissed unlock dialog ends the search as cancelled.
        const bool dismissed =
            lib().g_error_matches(searchError.error, lib().g_io_error_quark(), G_IO_ERROR_CANCELLED);
        return dismissed ? Lookup(Locked{}) : Lookup(Failed{});
    }
    if (!items)
        return NotFound{};

    Lookup result = Locked{};
    for (GList *entry = items; entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (lib().secret_item_get_locked(item))
            continue;
        SecretValue *value = lib().secret_item_get_secret(item);
        if (!value) {
            ErrorHolder loadError;
            if (lib().secret_item_load_secret_sync(item, deadline.cancellable(), &loadError.error))
                value = lib().secret_item_get_secret(item);
        }
        if (!value) {
            result = deadline.passed() ? Lookup(NoAnswer{}) : Lookup(Failed{});
            break;
        }
        gsize length = 0;
        const gchar *bytes = lib().secret_value_get(value, &length);
        result = Found{QByteArray(bytes, qsizetype(length))};
        lib().secret_value_unref(value);
        break;
    }
    lib().g_list_free_full(items, lib().g_object_unref);
    return result;
}

} // namespace

const SecretStore &SecretStore::platform()
{
    static const SecretServiceStore store;
    return store;
}

SecretStore::Lookup SecretServiceStore::find(const QString &service, bool allowPrompt,
                                             std::chrono::milliseconds limit) const
{
    if (!api())
        return NoService{};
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

// quorvane-bench-seed-session: stores a session that quorvane-fakeservice handed out
// (--issue-session FILE) in the desktop's credential store, under this build's service name and
// the accounts a sign-in saves, through the app's own credential code, so that the app of the
// same build starts signed in. scripts/bench-startup runs it in each signed-in run's fresh D-Bus
// session, before the app. It returns once every write has reached the store and reads back as
// written.
//   quorvane-bench-seed-session FILE

#include "platform/BuildConfig.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/KeychainHelper.h"
#include "session/QtKeychainBackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

using quorvane::AuthService;

// Account name and value, in the order a sign-in saves them.
using Entries = std::vector<std::pair<QString, QString>>;

std::optional<Entries> readSession(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quorvane-bench-seed-session: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return std::nullopt;
    }
    const QJsonObject session = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    Entries entries;
    for (const auto& [account, key] : {std::pair{AuthService::idTokenAccount, "id_token"},
                                       std::pair{AuthService::accessTokenAccount, "access_token"},
                                       std::pair{AuthService::refreshTokenAccount, "refresh_token"},
                                       std::pair{AuthService::userEmailAccount, "email"}}) {
        const QString value = session.value(QLatin1String(key)).toString();
        if (value.isEmpty()) {
            std::fprintf(stderr, "quorvane-bench-seed-session: %s has no text \"%s\"\n",
                         qPrintable(path), key);
            return std::nullopt;
        }
        entries.emplace_back(QString::fromLatin1(account), value);
    }
    return entries;
}

QCoro::Task<int> seed(Entries entries)
{
    const quorvane::BuildConfig config = quorvane::BuildConfig::fromBuild();
    quorvane::Preferences preferences;
    quorvane::QtKeychainBackend backend(config.keychainService);
    {
        quorvane::KeychainHelper keychain(backend, preferences);
        // As the app starts: the store unlocked once and read, then the sign-in's saves.
        co_await keychain.loadAll();
        for (const auto& [account, value] : entries)
            keychain.save(account, value);
        co_await keychain.flush();
        if (!keychain.isStoreAvailable())
            co_return 1;
    }
    // Read back as the app's next start reads the store.
    quorvane::KeychainHelper check(backend, preferences);
    co_await check.loadAll();
    for (const auto& [account, value] : entries) {
        if (check.loadCurrent(account) != value) {
            std::fprintf(stderr, "quorvane-bench-seed-session: %s did not reach the store\n",
                         qPrintable(account));
            co_return 1;
        }
    }
    co_return 0;
}

QCoro::Task<> run(Entries entries)
{
    const int status = co_await seed(std::move(entries));
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: quorvane-bench-seed-session FILE\n");
        return 2;
    }
    std::optional<Entries> entries = readSession(arguments.at(1));
    if (!entries)
        return 2;
    QTimer::singleShot(0, &app, [entries = std::move(*entries)] { run(entries); });
    return QCoreApplication::exec();
}

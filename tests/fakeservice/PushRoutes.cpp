#include "fakeservice/PushRoutes.h"

#include <QRegularExpression>

namespace quorvane::test {

bool PushRoutes::authorized(const RecordedRequest& request) const
{
    const QByteArray header = request.header("Authorization");
    const QByteArray prefix = QByteArrayLiteral("Bearer ");
    if (!header.startsWith(prefix))
        return false;
    return acceptToken(QString::fromUtf8(header.mid(prefix.size())));
}

ScriptedReply PushRoutes::registerToken(const RecordedRequest& request)
{
    const QJsonObject body = request.json().toObject();
    registrations << body;
    if (!registerReplies.isEmpty())
        return registerReplies.takeFirst();
    if (!authorized(request))
        return ScriptedReply::detail(401, QStringLiteral("Not authenticated"));
    const QJsonValue token = body.value(QStringLiteral("token"));
    if (!token.isString() || token.toString().isEmpty())
        return ScriptedReply::detail(422, QStringLiteral("token is required"));
    registeredTokens.insert(token.toString());
    return ScriptedReply::json(201, QJsonObject{{QStringLiteral("token"), token}});
}

ScriptedReply PushRoutes::unregisterToken(const RecordedRequest& request)
{
    const QString token = request.captures.value(1);
    unregistrations << token;
    unregisterRawPaths << QString::fromLatin1(request.path);
    if (!unregisterReplies.isEmpty())
        return unregisterReplies.takeFirst();
    if (!authorized(request))
        return ScriptedReply::detail(401, QStringLiteral("Not authenticated"));
    if (!registeredTokens.remove(token))
        return ScriptedReply::detail(404, QStringLiteral("Token not found"));
    return ScriptedReply::empty(204);
}

std::shared_ptr<PushRoutes> installPushRoutes(FakeService& service)
{
    auto routes = std::make_shared<PushRoutes>();
    service.route("POST", PushRoutes::registerPath, [routes](const RecordedRequest& request) {
        return routes->registerToken(request);
    });
    service.routePattern(
        "DELETE", QRegularExpression(QStringLiteral("/api/devices/tokens/value/(.+)")),
        [routes](const RecordedRequest& request) { return routes->unregisterToken(request); });
    return routes;
}

} // namespace quorvane::test

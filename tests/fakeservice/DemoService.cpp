#include "fakeservice/DemoService.h"

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/BrowserAuthRoutes.h"
#include "fakeservice/DemoData.h"
#include "fakeservice/NotificationSocketRoutes.h"

#include <QJsonObject>

namespace quorvane::test {

DemoService::DemoService(QObject* parent) : QObject(parent)
{
    installRoutes();
}

bool DemoService::listen(quint16 port, const QHostAddress& address)
{
    return m_service.listen(port, address);
}

void DemoService::installRoutes()
{
    m_service.route("GET", QStringLiteral("/api/auth/config"), [](const RecordedRequest&) {
        return ScriptedReply::json(
            200, QJsonObject{{QStringLiteral("auth_provider"), QStringLiteral("native")}});
    });
    installBrowserAuthRoutes(m_service, installAuthRoutes(m_service));
    installNotificationSocketRoutes(m_service);
    installDemoRestRoutes(m_service);
}

} // namespace quorvane::test

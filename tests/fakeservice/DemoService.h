#pragma once

#include "fakeservice/FakeService.h"

#include <QObject>

namespace quorvane::test {

// The stand-in service as a program serves it for local runs: one FakeService with every route
// set installed and demo data behind them. Each area adds its routes in installRoutes().
class DemoService : public QObject {
    Q_OBJECT
public:
    explicit DemoService(QObject* parent = nullptr);

    bool listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);
    FakeService& service() { return m_service; }

private:
    void installRoutes();

    FakeService m_service;
};

} // namespace quorvane::test

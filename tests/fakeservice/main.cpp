// quorvane-fakeservice: the loopback stand-in service as a program, for local runs of the app.

#include "fakeservice/DemoService.h"
#include "fakeservice/EmailAuthRoutes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-fakeservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the Quorvane service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default 8765)."),
                                        QStringLiteral("N"), QStringLiteral("8765"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on: 127.0.0.1 only."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOption(portOption);
    parser.addOption(hostOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "quorvane-fakeservice: --port needs a number from 0 to 65535\n");
        return 2;
    }
    // Demo data and unsigned tokens must never be reachable from another machine.
    if (parser.value(hostOption) != QLatin1String("127.0.0.1")) {
        std::fprintf(stderr, "quorvane-fakeservice: --host accepts 127.0.0.1 only\n");
        return 2;
    }

    quorvane::test::DemoService demo;
    // No mail leaves this machine: each sign-in code is shown here instead.
    demo.emailAuth().onCodeIssued = [](const quorvane::test::EmailAuthRoutes::IssuedCode& code) {
        std::printf("[mail] sign-in code for %s (%s): %s\n", qPrintable(code.email),
                    qPrintable(code.channel), qPrintable(code.code));
        std::fflush(stdout);
    };
    QObject::connect(&demo, &quorvane::test::DemoService::jobAnnounced, &demo,
                     [](const QJsonObject& data) {
                         std::printf("[feed] new job %lld: %s\n",
                                     qint64(data.value(QStringLiteral("job_id")).toInteger()),
                                     qPrintable(data.value(QStringLiteral("title")).toString()));
                         std::fflush(stdout);
                     });
    if (!demo.listen(quint16(port), QHostAddress::LocalHost)) {
        std::fprintf(stderr, "quorvane-fakeservice: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(demo.service().errorString()));
        return 1;
    }
    std::printf("quorvane-fakeservice listening on %s\n",
                qPrintable(demo.service().origin().toString()));
    std::fflush(stdout);
    return app.exec();
}

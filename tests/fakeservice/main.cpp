// quorvane-fakeservice: the loopback stand-in service as a program, for local runs of the app.

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/DemoService.h"
#include "fakeservice/EmailAuthRoutes.h"
#include "fakeservice/FeedDemoRoutes.h"
#include "fakeservice/RestRoutes.h"

#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

namespace {

// The file holds live tokens: it is made for the owner alone, and never over an existing file
// (nor through a link).
bool writeSessionFile(const QString& path,
                      const quorvane::test::DemoService::IssuedSession& session, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = file.errorString();
        return false;
    }
    const QJsonObject object{
        {QStringLiteral("email"), session.email},
        {QStringLiteral("id_token"), session.idToken},
        {QStringLiteral("access_token"), session.accessToken},
        {QStringLiteral("refresh_token"), session.refreshToken},
    };
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    return true;
}

// One line of a scripted run's standard input. Each but "announce" (which prints the job)
// says when it has taken effect, so that a script can wait for it.
void runCommand(quorvane::test::DemoService& demo, const QByteArray& command)
{
    if (command == "announce") {
        demo.addNewJob();
        return;
    }
    if (command == "fail-feed" || command == "restore-feed") {
        demo.rest().feedUnavailable = command == "fail-feed";
        std::printf("[script] feed %s\n", demo.rest().feedUnavailable ? "failing" : "restored");
    } else if (command == "end-sessions") {
        demo.tokens().endAllSessions();
        std::printf("[script] sessions ended\n");
    } else {
        std::printf("[script] unknown command ignored\n");
    }
    std::fflush(stdout);
}

} // namespace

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
    // One line per request, method and path only (no query: the socket's carries its token).
    const QCommandLineOption printRequestsOption(
        QStringLiteral("print-requests"),
        QStringLiteral("Print the method and path of every request received."));
    parser.addOption(portOption);
    parser.addOption(hostOption);
    // For scripted runs (the end-to-end road): no jobs at random times, and commands read from
    // standard input, one a line: "announce" (a new job), "fail-feed" and "restore-feed" (the
    // feed answers 503 until restored), "end-sessions" (every session handed out is ended).
    const QCommandLineOption scriptedOption(
        QStringLiteral("scripted"),
        QStringLiteral("Announce new jobs only when \"announce\" is read from standard input, "
                       "take the commands \"fail-feed\", \"restore-feed\" and \"end-sessions\" "
                       "from it too, and let every apply be submitted."));
    // For runs that start signed in (the start-up benchmark): a session handed out to the demo
    // user, for a credential store to be seeded with before the app starts.
    const QCommandLineOption issueSessionOption(
        QStringLiteral("issue-session"),
        QStringLiteral("Hand out a session to the demo user and write its e-mail address and "
                       "tokens to FILE as JSON (a new file, readable by its owner only)."),
        QStringLiteral("FILE"));
    const QCommandLineOption surveyAnsweredOption(
        QStringLiteral("survey-answered"),
        QStringLiteral("Start as if the demo user had answered the survey: none is asked."));
    // A local run starts with nothing to update to; this shows the update flow.
    const QCommandLineOption announceUpdateOption(
        QStringLiteral("announce-update"),
        QStringLiteral("Offer a version newer than this build's in the update feed (by default "
                       "it offers the build's own)."));
    parser.addOption(printRequestsOption);
    parser.addOption(announceUpdateOption);
    parser.addOption(scriptedOption);
    parser.addOption(issueSessionOption);
    parser.addOption(surveyAnsweredOption);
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

    quorvane::test::DemoService::Settings settings;
    if (parser.isSet(scriptedOption))
        settings.newJobMinMs = 0;
    settings.announceUpdate = parser.isSet(announceUpdateOption);
    quorvane::test::DemoService demo(settings);
    demo.feedDemo().everyApplySubmits = parser.isSet(scriptedOption);
    if (parser.isSet(surveyAnsweredOption))
        demo.rest().surveyStatus.insert(QStringLiteral("should_show"), false);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    commands.setEnabled(parser.isSet(scriptedOption));
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &demo, [&demo, &commands, &pending] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            commands.setEnabled(false); // end of input: no more commands
            return;
        }
        pending.append(chunk, qsizetype(got));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            runCommand(demo, pending.left(end).trimmed());
            pending.remove(0, end + 1);
        }
        if (pending.size() > 1024)
            pending.clear(); // not a command of ours
    });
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
    demo.feedDemo().log = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QObject::connect(&demo, &quorvane::test::DemoService::eventCaptured, &demo,
                     [](const QString& name) {
                         std::printf("[capture] %s\n", qPrintable(name));
                         std::fflush(stdout);
                     });
    if (parser.isSet(printRequestsOption)) {
        QObject::connect(&demo.service(), &quorvane::test::FakeService::requestReceived, &demo,
                         [](const quorvane::test::RecordedRequest& request) {
                             std::printf("[request] %s %s\n", request.method.constData(),
                                         request.path.constData());
                             std::fflush(stdout);
                         });
    }
    if (!demo.listen(quint16(port), QHostAddress::LocalHost)) {
        std::fprintf(stderr, "quorvane-fakeservice: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(demo.service().errorString()));
        return 1;
    }
    if (parser.isSet(issueSessionOption)) {
        QString error;
        if (!writeSessionFile(parser.value(issueSessionOption), demo.issueDemoSession(), &error)) {
            std::fprintf(stderr, "quorvane-fakeservice: cannot write the session to %s: %s\n",
                         qPrintable(parser.value(issueSessionOption)), qPrintable(error));
            return 1;
        }
    }
    std::printf("quorvane-fakeservice listening on %s\n",
                qPrintable(demo.service().origin().toString()));
    std::fflush(stdout);
    return app.exec();
}

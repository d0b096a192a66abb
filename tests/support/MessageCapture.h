#pragma once

// Every message that goes through Qt's logging once install() has run, kept for the test to read
// (and still passed on to the handler before it). Thread-safe: sockets and decoders log from
// other threads.
//
//   void initTestCase() { MessageCapture::install(); }
//   QCOMPARE(MessageCapture::count("[WS] Send error: "), 1);

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace quorvane::test {

class MessageCapture {
public:
    static void install()
    {
        QMutexLocker lock(&state().mutex);
        if (state().installed)
            return;
        state().installed = true;
        state().previous = qInstallMessageHandler(&MessageCapture::handle);
    }

    static QStringList messages()
    {
        QMutexLocker lock(&state().mutex);
        return state().messages;
    }

    // The messages that begin with `prefix` (a tag such as "[Push]").
    static QStringList startingWith(const QString& prefix)
    {
        QStringList lines;
        for (const QString& message : messages()) {
            if (message.startsWith(prefix))
                lines << message;
        }
        return lines;
    }

    // How many messages contain `fragment`.
    static int count(const QString& fragment)
    {
        int found = 0;
        for (const QString& message : messages())
            found += message.contains(fragment) ? 1 : 0;
        return found;
    }

    static void clear()
    {
        QMutexLocker lock(&state().mutex);
        state().messages.clear();
    }

private:
    struct State {
        QMutex mutex;
        QStringList messages;
        QtMessageHandler previous = nullptr;
        bool installed = false;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&state().mutex);
            state().messages << message;
            previous = state().previous;
        }
        if (previous)
            previous(type, context, message);
    }
};

} // namespace quorvane::test

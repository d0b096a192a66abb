#pragma once

// Ends what a test left in flight on a network access manager before it goes: every reply still
// out is aborted, and the queued resumptions of the coroutines waiting for replies (and for image
// decodes on the thread pool) run, so that those coroutines unwind instead of being left
// suspended when the process ends. An app that quits does the same through its event loop.

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

namespace quorvane::test {

inline void endOutstandingReplies(QNetworkAccessManager& network)
{
    // A coroutine that resumes may start another request (or decode) before it ends.
    for (int round = 0; round < 20; ++round) {
        bool aborted = false;
        const auto replies = network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply* reply : replies) {
            if (!reply->isFinished()) {
                reply->abort();
                aborted = true;
            }
        }
        const bool decoding = QThreadPool::globalInstance()->activeThreadCount() > 0;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!aborted && !decoding && round > 0)
            return;
    }
}

} // namespace quorvane::test

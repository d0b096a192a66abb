// The files handed to the notification server: logo files are private to the user, one per
// notification that shows one, and none is left behind once its notification or the app is gone.

#include "notifications/NotificationFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;

namespace {

// The mode bits (QFile's "User" flags repeat the owner's for the file's own user).
const QFile::Permissions ownerGroupOther = QFile::Permissions(0x7077);

} // namespace

class NotificationFilesTest : public QObject {
    Q_OBJECT

private slots:
    void logoFilesArePrivate();
    void eachNotificationKeepsOneFile();
    void nothingIsLeftBehind();
    void unwritableFolderWritesNothing();
};

void NotificationFilesTest::logoFilesArePrivate()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("runtime"));
    NotificationFiles files(folder);
    const QString file = files.writeImage("png bytes");
    QVERIFY(!file.isEmpty());
    QCOMPARE(QFileInfo(file).absolutePath(), folder);
    QCOMPARE(QFileInfo(file).permissions() & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(folder).permissions() & ownerGroupOther,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("png bytes"));
    // Nothing to write, no file.
    QVERIFY(files.writeImage(QByteArray()).isEmpty());
}

void NotificationFilesTest::eachNotificationKeepsOneFile()
{
    QTemporaryDir dir;
    NotificationFiles files(dir.filePath(QStringLiteral("runtime")));
    const QString first = files.writeImage("first");
    const QString second = files.writeImage("second");
    QVERIFY(first != second);

    files.keep(QStringLiteral("notif-1"), first);
    files.keep(QStringLiteral("notif-1"), second); // the same notification, posted again
    QVERIFY(!QFile::exists(first));
    QCOMPARE(files.imageFiles(), QStringList{second});

    files.forget(QStringLiteral("notif-2")); // shows none of ours
    QCOMPARE(files.imageFiles(), QStringList{second});
    files.forget(QStringLiteral("notif-1"));
    QVERIFY(!QFile::exists(second));
    QVERIFY(files.imageFiles().isEmpty());

    const QString unposted = files.writeImage("unposted");
    NotificationFiles::discard(unposted);
    QVERIFY(!QFile::exists(unposted));
}

void NotificationFilesTest::nothingIsLeftBehind()
{
    QTemporaryDir dir;
    QStringList kept;
    {
        NotificationFiles files(dir.filePath(QStringLiteral("runtime")));
        for (const QString& identifier : {QStringLiteral("notif-1"), QStringLiteral("job-2")}) {
            const QString file = files.writeImage(identifier.toUtf8());
            files.keep(identifier, file);
            kept << file;
        }
        for (const QString& file : std::as_const(kept))
            QVERIFY(QFile::exists(file));
    }
    for (const QString& file : std::as_const(kept))
        QVERIFY(!QFile::exists(file));
}

void NotificationFilesTest::unwritableFolderWritesNothing()
{
    QTemporaryDir dir;
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("runtime"));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NotificationFiles files(blocked);
    QVERIFY(files.writeImage("png bytes").isEmpty());
}

QTEST_GUILESS_MAIN(NotificationFilesTest)
#include "test_notification_files.moc"

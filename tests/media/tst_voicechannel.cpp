// The messages between the player and its voice process: what arrives is
// what was sent, a clip's file arrives open, and anything that is not a
// message, or a peer that has gone, reads as a closed channel.

#include "media/VoiceChannel.h"

#include <QTemporaryFile>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pikora::voicechannel;

class tst_VoiceChannel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageWithAndWithoutAFile();
    void nothingWaiting();
    void notAMessage_data();
    void notAMessage();
    void peerGone();

private:
    int ours = -1, theirs = -1;
};

void tst_VoiceChannel::init()
{
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    ours = pair[0];
    theirs = pair[1];
}

void tst_VoiceChannel::cleanup()
{
    if (ours >= 0)
        ::close(ours);
    if (theirs >= 0)
        ::close(theirs);
    ours = theirs = -1;
}

void tst_VoiceChannel::messageWithAndWithoutAFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    struct stat sent = {};
    QVERIFY(::fstat(file.handle(), &sent) == 0);

    QVERIFY(send(ours, {Kind::Play, 7, 0}, file.handle()));
    QVERIFY(send(ours, {Kind::Failed, 8, 276}));

    Message message;
    int descriptor = -2;
    QCOMPARE(receive(theirs, message, &descriptor), Received::message);
    QCOMPARE(message.kind, Kind::Play);
    QCOMPARE(message.session, 7u);
    QVERIFY(descriptor >= 0);
    QVERIFY(descriptor != file.handle());
    struct stat got = {};
    QVERIFY(::fstat(descriptor, &got) == 0);
    QCOMPARE(got.st_ino, sent.st_ino);
    QCOMPARE(got.st_dev, sent.st_dev);
    ::close(descriptor);

    QCOMPARE(receive(theirs, message, &descriptor), Received::message);
    QCOMPARE(message.kind, Kind::Failed);
    QCOMPARE(message.session, 8u);
    QCOMPARE(message.code, 276);
    QCOMPARE(descriptor, -1);
}

void tst_VoiceChannel::nothingWaiting()
{
    // Returns at once: the player's side must never wait for its peer.
    Message message;
    int descriptor = -2;
    QCOMPARE(receive(theirs, message, &descriptor), Received::nothing);
    QCOMPARE(descriptor, -1);
}

void tst_VoiceChannel::notAMessage_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("short") << QByteArray("abcde");
    QTest::newRow("long") << QByteArray(64, 'x');
    QTest::newRow("empty") << QByteArray();
}

void tst_VoiceChannel::notAMessage()
{
    QFETCH(QByteArray, packet);
    QCOMPARE(::send(ours, packet.constData(), std::size_t(packet.size()), 0), ssize_t(packet.size()));
    Message message;
    int descriptor = -2;
    QCOMPARE(receive(theirs, message, &descriptor), Received::closed);
    QCOMPARE(descriptor, -1);
}

void tst_VoiceChannel::peerGone()
{
    ::close(ours);
    ours = -1;
    Message message;
    int descriptor = -2;
    QCOMPARE(receive(theirs, message, &descriptor), Received::closed);
    // Sending to it fails at once, without a SIGPIPE that would end us.
    QVERIFY(!send(theirs, {Kind::Stop, 1, 0}));
}

QTEST_APPLESS_MAIN(tst_VoiceChannel)
#include "tst_voicechannel.moc"

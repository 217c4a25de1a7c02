/*
 * Checks FrameDecoder against frames built by encodeFrame. One frame is fed in two pieces at every
 * possible cut, several frames and a partial one arrive in one buffer, and a table of broken
 * headers must each put the decoder in a failed state. Decoding is pull-based: feed appends bytes,
 * and next either fills a Frame and returns Ready, asks for more with NeedMore, or reports Failed
 * with the reason left in error().
 */
#include "frame.h"

#include <QTest>

using namespace hostlink;

// Registering FrameError lets it serve as a QTest data column and be read back with QFETCH in
// malformed.
Q_DECLARE_METATYPE(hostlink::FrameError)

class tst_Frame : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAtEverySplit();
    void severalFramesInOneRead();
    void malformed_data();
    void malformed();
};

void tst_Frame::roundTripAtEverySplit()
{
    // The explicit length of 27 keeps the embedded NUL and the four bytes after it, so the payload
    // must be carried by its length, not ended by a terminator.
    const QByteArray text("%RPM%,2500;%MPH%,55.5;\0tail", 27);
    // 4000000000 is above the largest signed 32-bit value, so the code must come back unchanged as
    // an unsigned number.
    const QByteArray bytes = encodeFrame(FrameKind::Packet, 4000000000u, text);
    QCOMPARE(bytes.size(), FrameHeaderSize + text.size());
    // Split runs from 0, where everything comes in the second feed, to the full size, where
    // everything comes in the first and the second feed is empty.
    for (qsizetype split = 0; split <= bytes.size(); ++split) {
        FrameDecoder decoder;
        Frame frame;
        decoder.feed(QByteArrayView(bytes).first(split));
        // With the whole frame already fed, next would return Ready here and consume it, so
        // NeedMore is only checked after a partial feed.
        if (split < bytes.size())
            QCOMPARE(decoder.next(frame), FrameDecoder::Status::NeedMore);
        decoder.feed(QByteArrayView(bytes).sliced(split));
        QCOMPARE(decoder.next(frame), FrameDecoder::Status::Ready);
        QCOMPARE(frame.kind, FrameKind::Packet);
        QCOMPARE(frame.code, 4000000000u);
        QCOMPARE(frame.payload, text);
        QCOMPARE(decoder.next(frame), FrameDecoder::Status::NeedMore);
        QCOMPARE(decoder.buffered(), 0);
    }
}

void tst_Frame::severalFramesInOneRead()
{
    // Three whole frames and the first 10 bytes of a fourth, as one read might bring them; the
    // Message and Reply frames have no payload.
    const QByteArray bytes = encodeFrame(FrameKind::Packet, 1, "a;") +
                             encodeFrame(FrameKind::Message, 1124) +
                             encodeFrame(FrameKind::Reply, quint32(-1)) +
                             encodeFrame(FrameKind::Packet, 0, "3;").left(10);
    FrameDecoder decoder;
    decoder.feed(bytes);
    Frame frame;
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::Ready);
    QCOMPARE(frame.payload, QByteArray("a;"));
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::Ready);
    QCOMPARE(frame.kind, FrameKind::Message);
    QCOMPARE(frame.code, 1124u);
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::Ready);
    QCOMPARE(frame.kind, FrameKind::Reply);
    // quint32(-1) has all bits set; read back as qint32 it must be -1 again, so no bit was lost.
    QCOMPARE(qint32(frame.code), -1);
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::NeedMore);
    QCOMPARE(decoder.buffered(), 10);
}

void tst_Frame::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FrameError>("error");

    const QByteArray good = encodeFrame(FrameKind::Packet, 1, "x");
    auto patched = [&](int at, char value) {
        QByteArray bytes = good;
        bytes[at] = value;
        return bytes;
    };
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n") << FrameError::BadMagic;
    // A single wrong byte is enough: the magic is refused before a whole header has arrived.
    QTest::newRow("wrong magic, first byte only") << QByteArray("X") << FrameError::BadMagic;
    QTest::newRow("version") << patched(4, 2) << FrameError::BadVersion;
    QTest::newRow("kind") << patched(5, 7) << FrameError::BadKind;
    QTest::newRow("reserved") << patched(6, 1) << FrameError::BadReserved;
    QByteArray oversized = good;
    oversized[15] = char(0x7f);
    QTest::newRow("oversized length") << oversized << FrameError::PayloadTooLarge;
    QByteArray maxLength = good;
    // Setting all four length bytes gives the largest 32-bit length, which must be refused rather
    // than waited for.
    maxLength[12] = maxLength[13] = maxLength[14] = maxLength[15] = char(0xff);
    QTest::newRow("length 4 GiB") << maxLength << FrameError::PayloadTooLarge;
    QByteArray replyWithPayload = encodeFrame(FrameKind::Reply, 1);
    // The length field now claims one payload byte that never arrives, so the error must come from
    // the header alone.
    replyWithPayload[12] = 1;
    QTest::newRow("payload on a reply") << replyWithPayload << FrameError::UnexpectedPayload;
}

void tst_Frame::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FrameError, error);
    FrameDecoder decoder;
    decoder.feed(bytes);
    Frame frame;
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::Failed);
    QCOMPARE(decoder.error(), error);
    // A failed stream stays failed, whatever follows.
    decoder.feed(encodeFrame(FrameKind::Packet, 1, "ok"));
    QCOMPARE(decoder.next(frame), FrameDecoder::Status::Failed);
}

QTEST_MAIN(tst_Frame)
#include "tst_frame.moc"

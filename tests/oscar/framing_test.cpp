// Cutting frames off a channel buffer as bytes arrive, and the buffer itself.

#include "fixtures.h"

#include "oscar/bytequeue.h"
#include "oscar/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace oscar;
using fixtures::Hex;

namespace {

const QByteArray Frame16 = Hex("2A 02 00 00 00 0A 01 02 03 04 05 06 07 08 09 0A");

// A stream of several frames fed as it might arrive. The input sits in an
// allocation of exactly its size so that AddressSanitizer flags a read past it.
class FramingStream : public testing::Test {
protected:
    void SetUp() override
    {
        m_frames = {Hex("2A 05 00 02 00 00"), fixtures::ReferenceInvitation(), Frame16,
                    fixtures::Flap(1, Hex("00 00 00 01"))};
        QByteArray strAll;
        for (const QByteArray& f : m_frames)
            strAll += f;
        m_tail = Hex("2A 02 00 03 00 20 AA"); // the start of a frame that never completes
        strAll += m_tail;
        m_size = strAll.size();
        m_input = std::make_unique<char[]>(size_t(m_size));
        std::memcpy(m_input.get(), strAll.constData(), size_t(m_size));
    }

    // Feeds the input in pieces ending at the given offsets and checks the frames cut.
    void Feed(const std::vector<qsizetype>& ends)
    {
        ByteQueue strBuffer;
        QList<QByteArray> cut;
        qsizetype lngFrom = 0;
        for (qsizetype lngTo : ends) {
            strBuffer.append(QByteArrayView(m_input.get() + lngFrom, lngTo - lngFrom));
            lngFrom = lngTo;
            QByteArray strPacket;
            qint32 lngLen = 0;
            for (;;) {
                // Measuring in place agrees with cutting.
                const qint32 lngWhole = WholeFrameAt(strBuffer.view());
                if (!GetPacket(strBuffer, strPacket, lngLen)) {
                    EXPECT_EQ(lngWhole, 0);
                    break;
                }
                EXPECT_EQ(lngWhole, lngLen);
                EXPECT_EQ(lngLen, strPacket.size());
                cut.append(strPacket);
            }
        }
        ASSERT_EQ(cut.size(), m_frames.size());
        for (qsizetype i = 0; i < cut.size(); ++i)
            EXPECT_EQ(cut[i].toHex(' '), m_frames[i].toHex(' ')) << "frame " << i;
        EXPECT_EQ(strBuffer.view().toByteArray().toHex(' '), m_tail.toHex(' '));
    }

    QList<QByteArray> m_frames;
    QByteArray m_tail;
    qsizetype m_size = 0;
    std::unique_ptr<char[]> m_input;
};

TEST_F(FramingStream, Whole)
{
    Feed({m_size});
}

TEST_F(FramingStream, OneByteAtATime)
{
    std::vector<qsizetype> ends;
    for (qsizetype i = 1; i <= m_size; ++i)
        ends.push_back(i);
    Feed(ends);
}

TEST_F(FramingStream, SplitAtEveryPoint)
{
    for (qsizetype k = 0; k <= m_size; ++k) {
        SCOPED_TRACE(testing::Message() << "split after byte " << k);
        Feed({k, m_size});
    }
}

// ---- WholeFrameAt ----------------------------------------------------------

struct WholeRow {
    const char* name;
    QByteArray strBuffer;
    qint32 expected;
};

void PrintTo(const WholeRow& row, std::ostream* os) { *os << row.name; }

class WholeFrameAtTest : public testing::TestWithParam<WholeRow> {};

TEST_P(WholeFrameAtTest, MeasuresTheFrontFrameOnlyWhenWhole)
{
    const WholeRow& row = GetParam();
    EXPECT_EQ(WholeFrameAt(row.strBuffer), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WholeFrameAtTest, testing::Values(
    WholeRow{"empty", QByteArray(), 0},
    WholeRow{"five header bytes", Hex("2A 02 00 00 00"), 0},
    WholeRow{"header of an empty frame", Hex("2A 05 00 00 00 00"), 6},
    WholeRow{"one data byte short", Hex("2A 02 00 00 00 0A 01 02 03 04 05 06 07 08 09"), 0},
    WholeRow{"exactly one frame", Frame16, 16},
    WholeRow{"a frame and more", Frame16 + Hex("2A 02"), 16},
    WholeRow{"length bytes read unsigned", Hex("2A 02 00 00 00 80") + QByteArray(0x80, 'x'), 0x86},
    WholeRow{"marker not checked", Hex("00 00 00 00 00 01 FF"), 7}),
    [](const testing::TestParamInfo<WholeRow>& info) { return fixtures::RowName(info.param.name); });

// ---- ByteQueue -------------------------------------------------------------

// Many small takes off large appends, checked against a plain string after
// every step, so that a slip in the head offset or the compaction shows.
TEST(ByteQueue, BehavesLikeAPlainFifo)
{
    ByteQueue q;
    QByteArray model;
    quint32 seed = 12345;
    auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    char c = 0;
    for (int step = 0; step < 3000; ++step) {
        if (next(4) == 0) {
            QByteArray piece(qsizetype(next(700)), '\0');
            for (char& b : piece)
                b = c++;
            // Three ways in: a view is copied, a byte array may be taken over,
            // a reader fills reserved room and may leave part of it unused.
            switch (next(3)) {
            case 0:
                q.append(piece);
                break;
            case 1:
                q.append(QByteArray(piece));
                break;
            default: {
                const qsizetype lngRoom = piece.size() + qsizetype(next(50));
                char* at = q.reserveBack(lngRoom);
                std::memset(at, 0x5A, size_t(lngRoom));
                std::memcpy(at, piece.constData(), size_t(piece.size()));
                q.commitBack(piece.size());
                break;
            }
            }
            model += piece;
        } else if (!model.isEmpty()) {
            const qsizetype n = qsizetype(next(quint32(model.size()) + 1));
            ASSERT_EQ(q.take(n), model.first(n)) << "step " << step;
            model.remove(0, n);
        }
        ASSERT_EQ(q.size(), model.size());
        ASSERT_EQ(q.view().toByteArray(), model);
        if (!model.isEmpty()) {
            ASSERT_EQ(q.at(model.size() - 1), static_cast<unsigned char>(model.back()));
        }
    }
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.view().isEmpty());
}

TEST(ByteQueue, AnArrayTakenOverStaysAsItWasForItsOtherOwners)
{
    const QByteArray strKept = Hex("01 02 03 04 05 06 07 08 09");
    QByteArray strShared = strKept;
    ByteQueue q;
    q.append(std::move(strShared));
    EXPECT_EQ(q.take(2), Hex("01 02"));
    EXPECT_EQ(q.take(6), Hex("03 04 05 06 07 08"));
    q.append(Hex("0A 0B"));
    EXPECT_EQ(q.view().toByteArray(), Hex("09 0A 0B"));
    EXPECT_EQ(q.take(3), Hex("09 0A 0B"));
    EXPECT_EQ(strKept, Hex("01 02 03 04 05 06 07 08 09"));
}

TEST(ByteQueue, TakenBytesOutliveLaterAppends)
{
    ByteQueue q;
    q.append(Hex("01 02 03 04"));
    const QByteArray strWhole = q.take(4);
    q.append(Hex("05 06"));
    const QByteArray strPart = q.take(1);
    q.append(Hex("07"));
    EXPECT_EQ(strWhole, Hex("01 02 03 04"));
    EXPECT_EQ(strPart, Hex("05"));
    EXPECT_EQ(q.view().toByteArray(), Hex("06 07"));
}

// An arrival passed on whole leaves the queue without storage: the next one
// goes into the block handed out, once its taker is done with it, and never
// into a block that someone still holds.
TEST(ByteQueue, StorageHandedOutIsReusedOnlyOnceLetGo)
{
    auto arrive = [](ByteQueue& q, char c) {
        char* at = q.reserveBack(1000);
        std::memset(at, c, 1000);
        q.commitBack(1000);
        return at;
    };
    ByteQueue q;
    const char* first = arrive(q, 'a');
    q.take(q.size());
    EXPECT_EQ(arrive(q, 'b'), first);
    const QByteArray strHeld = q.take(q.size());
    EXPECT_NE(arrive(q, 'c'), strHeld.constData());
    EXPECT_EQ(strHeld, QByteArray(1000, 'b'));
    EXPECT_EQ(q.take(q.size()), QByteArray(1000, 'c'));
}

} // namespace

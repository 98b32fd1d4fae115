#include "bytequeue.h"

#include <utility>

namespace oscar {

void ByteQueue::restart()
{
    if (m_data.capacity() == 0 && m_spare.isDetached())
        m_data = std::exchange(m_spare, QByteArray());
    // Shrinking keeps the room of storage that nobody else holds.
    m_data.resize(0);
    m_head = 0;
}

void ByteQueue::append(QByteArrayView bytes)
{
    // Everything before the head is consumed: start over at the front
    // instead of growing behind bytes that nobody reads again.
    if (isEmpty())
        restart();
    m_data.append(bytes);
}

void ByteQueue::append(QByteArray&& bytes)
{
    if (!isEmpty()) {
        append(QByteArrayView(bytes));
        return;
    }
    m_data = std::move(bytes);
    m_head = 0;
}

char* ByteQueue::reserveBack(qsizetype n)
{
    if (isEmpty())
        restart();
    const qsizetype lngEnd = m_data.size();
    m_data.resize(lngEnd + n);
    m_reserved = n;
    return m_data.data() + lngEnd;
}

void ByteQueue::commitBack(qsizetype k)
{
    m_data.resize(m_data.size() - m_reserved + k);
    m_reserved = 0;
}

void ByteQueue::clear()
{
    m_data.clear();
    m_spare.clear();
    m_head = 0;
}

QByteArray ByteQueue::take(qsizetype n)
{
    const qsizetype lngRest = size() - n;
    if (n > lngRest) {
        // The larger part leaves: hand over the storage itself and keep a copy
        // of the rest, with room for an arrival like the last one behind it,
        // in the block handed over last time if its taker is done with it.
        QByteArray kept;
        if (m_spare.isDetached())
            kept = std::exchange(m_spare, QByteArray());
        kept.resize(0);
        if (lngRest > 0) {
            kept.reserve(size());
            kept.append(m_data.constData() + m_head + n, lngRest);
        }
        m_data.truncate(m_head + n);
        m_data.remove(0, m_head);
        m_head = 0;
        QByteArray out = std::exchange(m_data, std::move(kept));
        if (out.capacity() <= SpareLimit)
            m_spare = out;
        return out;
    }
    QByteArray out = m_data.sliced(m_head, n);
    m_head += n;
    if (m_head == m_data.size()) {
        m_data.resize(0);
        m_head = 0;
    } else if (m_head > m_data.size() - m_head) {
        // Compact only once the consumed part outweighs the live part: each byte
        // moved here stands for at least one byte consumed since the last move,
        // so the moves add up to no more than the bytes taken.
        m_data.remove(0, m_head);
        m_head = 0;
    }
    return out;
}

} // namespace oscar

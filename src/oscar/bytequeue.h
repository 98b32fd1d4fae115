#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace oscar {

// A FIFO of bytes for a channel's not-yet-forwarded data. Taking bytes off the
// front moves a head offset instead of shifting the rest, and the storage is
// compacted only once the consumed part outweighs the live part, so cutting
// many small frames off a large arrival costs time linear in its size.
//
// A queue that is empty takes an appended byte array over without copying it,
// and taking the larger part of the queue hands its storage out and keeps a
// copy of the smaller rest, so an arrival that is mostly whole frames passes
// through with at most the copy of a frame's worth of bytes.
class ByteQueue {
public:
    void append(QByteArrayView bytes);
    void append(QByteArray&& bytes);
    void clear();

    qsizetype size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }

    // Unsigned value of the byte at 0-based offset i from the front; i must be < size().
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(m_data[m_head + i]); }

    // The live bytes, front first; valid until the next append, take or clear.
    QByteArrayView view() const { return QByteArrayView(m_data).sliced(m_head); }

    // Removes the first n bytes (n <= size()) and returns them.
    QByteArray take(qsizetype n);

private:
    QByteArray m_data;
    qsizetype m_head = 0;
};

} // namespace oscar

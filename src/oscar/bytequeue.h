#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace oscar {

// A FIFO of bytes for a channel's not-yet-forwarded data. Taking bytes off the
// front moves a head offset instead of shifting the rest, and the storage is
// compacted only once the consumed part outweighs the live part, so cutting
// many small frames off a large arrival costs time linear in its size.
//
// A queue that is empty takes an appended byte array over without copying it
// (and a reader may fill it in place, so an arrival is copied once at most),
// and taking the larger part of the queue hands its storage out and keeps a
// copy of the smaller rest, so an arrival that is mostly whole frames passes
// through with at most the copy of a frame's worth of bytes.
//
// The storage handed out that way comes back for the next arrival once its
// taker has let go of it (up to SpareLimit bytes of room), so a channel that
// passes arrivals on as they come fills the same two blocks in turn instead
// of a fresh allocation each time, which the system would have to map and
// clear page by page.
class ByteQueue {
public:
    void append(QByteArrayView bytes);
    void append(QByteArray&& bytes);
    // Room for n more bytes at the back, for a reader to fill in place; then
    // commitBack(k) keeps the first k of them (0 <= k <= n) and drops the rest.
    // Nothing else may touch the queue in between.
    char* reserveBack(qsizetype n);
    void commitBack(qsizetype k);
    void clear();

    qsizetype size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }

    // Unsigned value of the byte at 0-based offset i from the front; i must be < size().
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(m_data[m_head + i]); }

    // The live bytes, front first; valid until the next append, take or clear.
    QByteArrayView view() const { return QByteArrayView(m_data).sliced(m_head); }

    // Removes the first n bytes (n <= size()) and returns them.
    QByteArray take(qsizetype n);

    // Room above which storage handed out is not kept for reuse.
    static constexpr qsizetype SpareLimit = 512 * 1024;

private:
    // Empties the queue, taking the spare block as its storage when the queue
    // has none and the block's last taker has let go of it.
    void restart();

    QByteArray m_data;
    QByteArray m_spare; // shares the storage last handed out by take
    qsizetype m_head = 0;
    qsizetype m_reserved = 0; // bytes at the end of m_data given out by reserveBack
};

} // namespace oscar

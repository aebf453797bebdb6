#pragma once
// Contents for the benchmarks' trees: the same bytes every run, without patterns a file system
// or a cipher could take a shortcut on.

#include <QByteArray>

namespace qv::bench {

inline QByteArray PseudoRandomBytes(qint64 count) {
    QByteArray content(count, Qt::Uninitialized);
    quint32 x = 2463534242u; // xorshift32
    for (qint64 i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        content[i] = char(x);
    }
    return content;
}

} // namespace qv::bench

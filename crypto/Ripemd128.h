#pragma once
// RIPEMD-128 (Dobbertin, Bosselaers, Preneel), standard padding and little-endian length.

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

class Ripemd128Context {
public:
    Ripemd128Context();
    void update(const void* data, size_t n);
    // The digest; the context starts over afterwards.
    std::array<quint8, 16> final();

private:
    void reset();
    void compress(const quint8* block);

    std::array<quint32, 4> m_state{};
    std::array<quint8, 64> m_buffer{};
    size_t m_buffered = 0;
    quint64 m_length = 0; // bytes
};

std::array<quint8, 16> Ripemd128(const QByteArray& data);

} // namespace qv

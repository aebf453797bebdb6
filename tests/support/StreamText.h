#pragma once
// What a test wrote through a FILE* (a tmpfile standing in for a terminal or a log).

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace qv::test {

// Everything written to f since it was opened; f stays open and can be written on.
inline QString StreamText(FILE* f) {
    if (!f)
        return {};
    std::fflush(f);
    const long end = std::ftell(f);
    std::rewind(f);
    QByteArray all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        all.append(buffer, qsizetype(n));
    std::fseek(f, end, SEEK_SET);
    return QString::fromLocal8Bit(all);
}

} // namespace qv::test

#pragma once
// Little-endian fields read from a byte array for the hand-written parsers. Callers check with
// has_bytes that a field lies inside the array before reading it; the readers do not check.

#include <QByteArray>
#include <QtEndian>

inline bool has_bytes(const QByteArray& bytes, qint64 at, qint64 count)
{
    return at >= 0 && count >= 0 && at <= bytes.size() && count <= bytes.size() - at;
}

inline quint16 le16_at(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

inline quint32 le32_at(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

inline qint32 signed_le32_at(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_BASE64DECODER_P_H
#define TOLVEXCLIENT_BASE64DECODER_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>

namespace Tolvex {
namespace Base64Text {

// The standard alphabet, the encoder's and the decoder's.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values of the base64 alphabet; Space marks the whitespace a plain run may hold
// (spaces, tabs, line feeds), Pad the '=', Return a carriage return (whitespace too, but
// the reader turns it into a line feed, so no plain run holds it), Other every other byte.
enum : uchar { Space = 64, Pad = 65, Return = 66, Other = 255 };

struct Base64Table
{
    uchar value[256];
    constexpr Base64Table()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = Other;
        for (int i = 0; i < 64; ++i)
            value[uchar(base64Alphabet[i])] = uchar(i);
        value[int('=')] = Pad;
        value[int(' ')] = Space;
        value[int('\t')] = Space;
        value[int('\n')] = Space;
        value[int('\r')] = Return;
    }
};
constexpr Base64Table base64Table;

inline bool isPlainBase64Byte(uchar c)
{
    return base64Table.value[c] <= Pad;
}

// Base64 text fed piece by piece, whitespace anywhere. It is valid when it holds only
// the alphabet, whitespace and '=' padding at its end, and no lone character is left
// over (six bits make no byte); missing padding is accepted.
class Base64Decoder
{
public:
    template <typename Unit>
    void feed(const Unit *input, int size)
    {
        const int needed = m_used + int((qint64(size) * 3) / 4) + 1;
        if (m_out.size() < needed)
            m_out.resize(qMax(needed, m_out.size() + m_out.size() / 2));
        uchar *out = reinterpret_cast<uchar *>(m_out.data());
        uint buf = m_buf;
        int nbits = m_nbits;
        int used = m_used;
        // Locals: the stores through out could alias the members.
        qint64 digits = m_digits;
        bool padded = m_padded;
        bool valid = m_valid;
        int i = 0;
        while (i < size) {
            // Four characters of the alphabet in a row make three bytes.
            if (nbits == 0 && i + 4 <= size && !padded) {
                const uint c0 = digit(input[i]);
                const uint c1 = digit(input[i + 1]);
                const uint c2 = digit(input[i + 2]);
                const uint c3 = digit(input[i + 3]);
                if ((c0 | c1 | c2 | c3) < 64) {
                    const uint v = (c0 << 18) | (c1 << 12) | (c2 << 6) | c3;
                    out[used] = uchar(v >> 16);
                    out[used + 1] = uchar(v >> 8);
                    out[used + 2] = uchar(v);
                    used += 3;
                    i += 4;
                    digits += 4;
                    continue;
                }
            }
            const uint d = digit(input[i++]);
            if (d >= 64) {
                if (d == Pad)
                    padded = true;
                else if (d == Other)
                    valid = false;
                continue;
            }
            if (padded)
                valid = false; // data after the padding
            ++digits;
            buf = (buf << 6) | d;
            nbits += 6;
            if (nbits >= 8) {
                nbits -= 8;
                out[used++] = uchar(buf >> nbits);
                buf &= (1u << nbits) - 1;
            }
        }
        m_buf = buf;
        m_nbits = nbits;
        m_used = used;
        m_digits = digits;
        m_padded = padded;
        m_valid = valid;
    }
    void feed(QStringView text) { feed(reinterpret_cast<const ushort *>(text.data()), text.size()); }

    bool isValid() const { return m_valid && m_digits % 4 != 1; }

    // Room for this many decoded bytes in all, so that a long value is not moved as it grows.
    void reserve(int size)
    {
        if (size > m_out.capacity())
            m_out.reserve(size);
    }

    // The bytes decoded since the last drain, copied to `to` (when not null) and let go,
    // so that long text can be decoded in pieces with one piece's buffer. Returns their count.
    int drain(char *to)
    {
        const int n = m_used;
        if (to && n > 0)
            std::memcpy(to, m_out.constData(), size_t(n));
        m_used = 0;
        return n;
    }

    QByteArray take()
    {
        m_out.resize(m_used);
        if (m_out.isNull())
            m_out = QByteArray("");
        return m_out;
    }

private:
    static uint digit(uchar c) { return base64Table.value[c]; }
    static uint digit(ushort c) { return c < 256 ? base64Table.value[c] : uint(Other); }

    QByteArray m_out;
    uint m_buf = 0;
    int m_nbits = 0;
    int m_used = 0;
    qint64 m_digits = 0;
    bool m_padded = false;
    bool m_valid = true;
};

} // namespace Base64Text
} // namespace Tolvex

#endif

#ifndef TOLVEXCLIENT_BASE64DECODER_P_H
#define TOLVEXCLIENT_BASE64DECODER_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Tolvex {
namespace Base64Text {

// Values of the base64 alphabet; 64 marks the other bytes a plain run may hold (spaces,
// tabs, line feeds, '='), 255 every other byte.
struct Base64Table
{
    uchar value[256];
    constexpr Base64Table()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = 255;
        for (int c = 'A'; c <= 'Z'; ++c)
            value[c] = uchar(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            value[c] = uchar(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c)
            value[c] = uchar(c - '0' + 52);
        value[int('+')] = 62;
        value[int('/')] = 63;
        value[int('=')] = 64;
        value[int(' ')] = 64;
        value[int('\t')] = 64;
        value[int('\n')] = 64;
    }
};
constexpr Base64Table base64Table;

inline bool isPlainBase64Byte(uchar c)
{
    return base64Table.value[c] != 255;
}

// QByteArray::fromBase64 in its default mode, fed piece by piece: characters outside
// the alphabet, '=' included, are skipped.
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
        int i = 0;
        while (i < size) {
            // Four characters of the alphabet in a row make three bytes.
            if (nbits == 0 && i + 4 <= size) {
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
                    continue;
                }
            }
            const uint d = digit(input[i++]);
            if (d >= 64)
                continue;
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
    }
    void feed(QStringRef text) { feed(reinterpret_cast<const ushort *>(text.constData()), text.size()); }

    QByteArray take()
    {
        m_out.resize(m_used);
        if (m_out.isNull())
            m_out = QByteArray("");
        return m_out;
    }

private:
    static uint digit(uchar c) { return base64Table.value[c]; }
    static uint digit(ushort c) { return c < 256 ? base64Table.value[c] : 255u; }

    QByteArray m_out;
    uint m_buf = 0;
    int m_nbits = 0;
    int m_used = 0;
};

} // namespace Base64Text
} // namespace Tolvex

#endif

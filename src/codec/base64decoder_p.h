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
#include <utility>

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

// Each character of a group of four as a word whose bytes in memory are the group's
// three bytes with only this character's six bits set (the fourth byte is spare), or
// with QuadBad set when it is no character of the alphabet. Or-ing the four words of a
// group gives its three bytes, and one test says whether all four were digits.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr quint32 QuadBad = 0x01000000u;
constexpr quint32 quadWord(uint b0, uint b1, uint b2) { return b0 | b1 << 8 | b2 << 16; }
#else
constexpr quint32 QuadBad = 0x00000001u;
constexpr quint32 quadWord(uint b0, uint b1, uint b2) { return b0 << 24 | b1 << 16 | b2 << 8; }
#endif

struct Base64Quads
{
    quint32 at[4][256];
    constexpr Base64Quads()
        : at()
    {
        for (int c = 0; c < 256; ++c) {
            for (int k = 0; k < 4; ++k)
                at[k][c] = QuadBad;
        }
        for (uint v = 0; v < 64; ++v) {
            const uchar c = uchar(base64Alphabet[v]);
            at[0][c] = quadWord(v << 2, 0, 0);
            at[1][c] = quadWord(v >> 4, (v & 15) << 4, 0);
            at[2][c] = quadWord(0, v >> 2, (v & 3) << 6);
            at[3][c] = quadWord(0, 0, v);
        }
    }
};
constexpr Base64Quads base64Quads;

// Base64 text fed piece by piece, whitespace anywhere. It is valid when it holds only
// the alphabet, whitespace and '=' padding at its end, and no lone character is left
// over (six bits make no byte); missing padding is accepted.
class Base64Decoder
{
public:
    template <typename Unit>
    void feed(const Unit *input, int size)
    {
        decode<false>(input, size);
    }
    void feed(QStringView text) { feed(reinterpret_cast<const ushort *>(text.data()), text.size()); }

    // Like feed(), for text that should hold only plain bytes (isPlainBase64Byte()): it
    // stops in front of the first other byte. Returns the count of bytes taken, all of
    // them when the text was plain; otherwise the decoder is of no further use.
    int feedPlain(const uchar *input, int size) { return decode<true>(input, size); }

    bool isValid() const { return m_valid && m_digits % 4 != 1; }

    // Room for this many decoded bytes in all, so that a long value is not moved as it grows.
    void reserve(int size)
    {
        if (size + 1 > m_out.capacity())
            m_out.reserve(size + 1); // and the spare byte a group's store writes behind it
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

    // The bytes decoded, handed over: the decoder keeps no share of them, so the caller
    // may change or shrink them without a copy.
    QByteArray take()
    {
        QByteArray out = std::move(m_out);
        m_out = QByteArray();
        out.resize(m_used);
        m_used = 0;
        if (out.isNull())
            out = QByteArray("");
        return out;
    }

private:
    static uint digit(uchar c) { return base64Table.value[c]; }
    static uint digit(ushort c) { return c < 256 ? base64Table.value[c] : uint(Other); }

    // The group of four characters at `input` as its three bytes and a spare one, QuadBad
    // set unless all four are of the alphabet.
    static quint32 quad(const uchar *input)
    {
        return base64Quads.at[0][input[0]] | base64Quads.at[1][input[1]] | base64Quads.at[2][input[2]]
            | base64Quads.at[3][input[3]];
    }
    static quint32 quad(const ushort *input)
    {
        const quint32 wide = (input[0] | input[1] | input[2] | input[3]) >> 8 ? QuadBad : 0;
        return wide | base64Quads.at[0][uchar(input[0])] | base64Quads.at[1][uchar(input[1])]
            | base64Quads.at[2][uchar(input[2])] | base64Quads.at[3][uchar(input[3])];
    }

    // Returns the count of units taken: all of them, or with StopAtOther those in front
    // of the first unit that is not plain.
    template <bool StopAtOther, typename Unit>
    int decode(const Unit *input, int size)
    {
        // What the text can make, the bits a previous piece left over included (one byte
        // at most), and the spare byte behind a group, which is stored as four.
        const int needed = m_used + int((qint64(size) * 3) / 4) + 2;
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
            if (nbits == 0 && !padded) {
                // Groups of four characters of the alphabet make three bytes each.
                const int from = i;
                while (size - i >= 8) {
                    const quint32 a = quad(input + i);
                    const quint32 b = quad(input + i + 4);
                    if ((a | b) & QuadBad)
                        break;
                    std::memcpy(out + used, &a, 4);
                    std::memcpy(out + used + 3, &b, 4);
                    used += 6;
                    i += 8;
                }
                if (size - i >= 4) {
                    const quint32 a = quad(input + i);
                    if (!(a & QuadBad)) {
                        std::memcpy(out + used, &a, 4);
                        used += 3;
                        i += 4;
                    }
                }
                digits += i - from;
                if (i == size)
                    break;
            }
            const uint d = digit(input[i]);
            if (d >= 64) {
                if (StopAtOther && d > Pad)
                    break;
                ++i;
                if (d == Pad)
                    padded = true;
                else if (d == Other)
                    valid = false;
                continue;
            }
            ++i;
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
        return i;
    }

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

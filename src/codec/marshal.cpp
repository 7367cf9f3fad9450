// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Encode: one variant to the text of one XML-RPC value element.
//
// Everything is written straight into the one output buffer: no value gets a byte array
// of its own, strings go from UTF-16 to UTF-8 in place, numbers are formatted in place.
#include "query_p.h"
#include "valuerules_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

// Eight units of a string converted at once on SSE2, which every x86-64 processor has.
// The stores take the bytes in little-endian order.
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <emmintrin.h>
#define TOLVEX_CDATA_BLOCKS
#endif

namespace Tolvex {

namespace {

// Appends to a QByteArray through a raw cursor. The array is kept at its full capacity
// while writing and cut to what was written by finish().
class Writer
{
public:
    // With a problem record the writer is checking: it stops at the first value that
    // cannot be sent as it is and describes it there. Without one it writes what the
    // plain encoding writes and stops only at a value nested too deep.
    explicit Writer(QByteArray &out, QueryPrivate::EncodingProblem *problem = nullptr,
                    Extensions extensions = Extensions::Off)
        : m_out(out)
        , m_problem(problem)
        , m_extensions(extensions == Extensions::On)
    {
        const int used = out.size();
        if (out.capacity() > used)
            out.resize(out.capacity()); // no reallocation: only the size moves
        m_begin = out.data();
        m_cursor = m_begin + used;
        m_end = m_begin + out.size();
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void finish() { m_out.resize(int(m_cursor - m_begin)); }

    // Room for at least n more bytes; returns the cursor.
    char *room(qsizetype n)
    {
        if (m_end - m_cursor < n)
            grow(n);
        return m_cursor;
    }
    void advance(char *to) { m_cursor = to; }

    template<int N>
    void literal(const char (&text)[N])
    {
        std::memcpy(room(N - 1), text, N - 1);
        m_cursor += N - 1;
    }
    void bytes(const char *data, qsizetype n)
    {
        std::memcpy(room(n), data, size_t(n));
        m_cursor += n;
    }

    bool checking() const { return m_problem != nullptr; }
    bool extensions() const { return m_extensions; }
    bool warns() const { return !m_problem || m_problem->warn; }
    bool stopped() const { return m_stopped; }
    bool tooDeep() const { return m_tooDeep; }
    // Ends the writing: what was written is dropped by the caller.
    void fail(const QString &what)
    {
        m_stopped = true;
        if (m_problem)
            m_problem->what = what;
    }
    void failTooDeep()
    {
        m_stopped = true;
        m_tooDeep = true;
    }
    // On the way out of a container that holds the failed value: one step of its path.
    void failedAt(int index)
    {
        if (m_problem && !m_tooDeep)
            m_problem->path.append(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    }
    void failedAt(const QString &key)
    {
        if (m_problem && !m_tooDeep)
            m_problem->path.append(QStringLiteral("[\"") + key + QStringLiteral("\"]"));
    }

private:
    void grow(qsizetype n)
    {
        const qsizetype used = m_cursor - m_begin;
        const qsizetype wanted = used + n;
        if (wanted > std::numeric_limits<int>::max() - 64)
            qBadAlloc(); // QByteArray cannot hold it; Qt's own appends fail the same way
        const qsizetype doubled = std::min<qsizetype>(2 * qsizetype(m_out.size()), std::numeric_limits<int>::max() - 64);
        m_out.resize(int(std::max<qsizetype>({wanted, doubled, 256})));
        m_begin = m_out.data();
        m_cursor = m_begin + used;
        m_end = m_begin + m_out.size();
    }

    QByteArray &m_out;
    QueryPrivate::EncodingProblem *const m_problem;
    const bool m_extensions;
    bool m_stopped = false;
    bool m_tooDeep = false;
    char *m_begin;
    char *m_cursor;
    char *m_end;
};

// The stored value of a variant whose userType() names T.
template<typename T>
const T &stored(const QVariant &value)
{
    return *static_cast<const T *>(value.constData());
}

inline void prefetch(const void *address)
{
#if defined(Q_CC_GNU) || defined(Q_CC_CLANG)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

inline const ushort *unitsOf(const QString &text)
{
    return reinterpret_cast<const ushort *>(text.constData());
}

// A guess at the size of a value's text, from a few samples of each container, so that
// the output is allocated about once instead of growing (and being copied) step by step.
qsizetype guessSize(const QVariant &value, int depth = 0)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return 44 + 2 * qsizetype(stored<QString>(value).size());
    case QMetaType::QByteArray:
        return 36 + 4 * ((qsizetype(stored<QByteArray>(value).size()) + 2) / 3);
    case QMetaType::QVariantList: {
        const QVariantList &list = stored<QVariantList>(value);
        const qsizetype n = list.size();
        if (n == 0 || depth > 4)
            return 48 + 48 * n;
        const qsizetype sample = guessSize(list.first(), depth + 1) + guessSize(list.at(int(n / 2)), depth + 1)
            + guessSize(list.last(), depth + 1);
        return 48 + n * sample / 3;
    }
    case QMetaType::QStringList: {
        const QStringList &list = stored<QStringList>(value);
        const qsizetype n = list.size();
        if (n == 0)
            return 44;
        return 44 + n * (44 + 2 * qsizetype(list.first().size() + list.at(int(n / 2)).size() + list.last().size()) / 3);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap &map = stored<QVariantMap>(value);
        const qsizetype n = map.size();
        if (n == 0 || depth > 4)
            return 40 + 64 * n;
        const auto first = map.cbegin();
        const auto last = std::prev(map.cend());
        const qsizetype sample = 2 * qsizetype(first.key().size() + last.key().size())
            + guessSize(first.value(), depth + 1) + guessSize(last.value(), depth + 1);
        return 40 + n * (37 + sample / 2);
    }
    case QMetaType::QDateTime:
        return 80;
    default:
        return 48;
    }
}

// One UTF-16 code unit or pair as UTF-8, the way QString::toUtf8() does it: an unpaired
// surrogate becomes "?". Returns the new cursor; src is moved past what was read.
inline char *utf8Sequence(char *out, const ushort *&src, const ushort *end)
{
    const ushort u = *src++;
    if (u < 0x800) {
        *out++ = char(0xc0 | (u >> 6));
        *out++ = char(0x80 | (u & 0x3f));
    } else if (!QChar::isSurrogate(u)) {
        *out++ = char(0xe0 | (u >> 12));
        *out++ = char(0x80 | ((u >> 6) & 0x3f));
        *out++ = char(0x80 | (u & 0x3f));
    } else if (src == end || !QChar::isHighSurrogate(u) || !QChar::isLowSurrogate(*src)) {
        *out++ = '?'; // the unit after it, if any, is read on its own
    } else {
        const uint ucs4 = QChar::surrogateToUcs4(u, *src++);
        *out++ = char(0xf0 | (ucs4 >> 18));
        *out++ = char(0x80 | ((ucs4 >> 12) & 0x3f));
        *out++ = char(0x80 | ((ucs4 >> 6) & 0x3f));
        *out++ = char(0x80 | (ucs4 & 0x3f));
    }
    return out;
}

// Long texts are converted a slice at a time, so that no more than a slice's worth of
// worst-case room is asked for at once.
constexpr qsizetype SliceUnits = 16384;

// One UTF-16 unit from U+0080 up, outside the surrogates, as UTF-8: two or three bytes
// chosen with a mask rather than a branch, which mixed text makes unpredictable.
// Writes 4 bytes, of which 2 or 3 count.
inline char *utf8Multi(char *out, uint u)
{
    const uint two = (0xc0 | (u >> 6)) | (0x80 | (u & 0x3f)) << 8;
    const uint three = (0xe0 | (u >> 12)) | (0x80 | ((u >> 6) & 0x3f)) << 8 | (0x80 | (u & 0x3f)) << 16;
    const uint long3 = u >= 0x800;
    const uint bytes = two ^ ((two ^ three) & (0u - long3));
    const uchar le[4] = {uchar(bytes), uchar(bytes >> 8), uchar(bytes >> 16), 0};
    std::memcpy(out, le, 4);
    return out + 2 + long3;
}

// ASCII units that take more than a copy in character data: '&', '<', '>', CR (which
// XML parsers turn into LF unless it is a character reference) and the controls that
// XML cannot carry at all.
struct AsciiClasses
{
    bool characterData[128];
    constexpr AsciiClasses()
        : characterData()
    {
        for (int u = 0; u < 128; ++u)
            characterData[u] = (u < 0x20 && u != '\t' && u != '\n') || u == '>' || u == '<' || u == '&';
    }
};
constexpr AsciiClasses asciiClasses;

// A unit XML 1.0 cannot carry: a checking writer stops there and says why (true); any
// other writer writes it as it always has (false). `owner` holds the text: "QString"
// or "member name".
bool refuseUnit(Writer &w, const char *owner, uint u)
{
    if (!w.checking())
        return false;
    const QString unit = QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0')).toUpper();
    w.fail(QLatin1String(owner) + (QChar::isSurrogate(u) ? QStringLiteral(" holds the unpaired surrogate ")
                                                          : QStringLiteral(" holds "))
           + unit + QStringLiteral(", which XML 1.0 cannot carry"));
    return true;
}

// A unit that starts a surrogate pair which is not completed.
inline bool unpaired(const ushort *src, const ushort *end)
{
    return !QChar::isHighSurrogate(*src) || src + 1 == end || !QChar::isLowSurrogate(src[1]);
}

// What cdataText does for a unit other than printable ASCII and the BMP below the
// surrogates, kept out of its loop: '>' that ends "]]>", CR, controls, surrogates,
// U+E000 and up. Returns the cursor and the unit after it, or a null unit when a
// checking writer refused it. By value, so that the loop keeps both in registers.
struct CdataStep
{
    char *out;
    const ushort *src;
};

Q_NEVER_INLINE CdataStep cdataSpecial(Writer &w, char *out, const ushort *src, const ushort *begin,
                                      const ushort *end, const ushort *sliceEnd, int reserve)
{
    static const char split[] = "]]><![CDATA[";
    constexpr int splitSize = int(sizeof split) - 1;
    static const char carriageReturn[] = "]]>&#13;<![CDATA[";
    constexpr int carriageReturnSize = int(sizeof carriageReturn) - 1;

    // A literal in front of the unit, with room for the rest of the slice after it.
    const auto insert = [&](const char *literal, int size) {
        w.advance(out);
        out = w.room(size + 3 * (sliceEnd - src) + 4 + reserve);
        std::memcpy(out, literal, size_t(size));
        out += size;
    };
    const ushort u = *src;
    if (u == '\r') {
        insert(carriageReturn, carriageReturnSize);
        return {out, src + 1};
    }
    if (u == '>') {
        if (src - begin >= 2 && src[-1] == ']' && src[-2] == ']')
            insert(split, splitSize);
        *out++ = '>';
        return {out, src + 1};
    }
    if (u < 0x80) { // a control: tab and LF are fine
        if (u != '\t' && u != '\n' && refuseUnit(w, "QString", u))
            return {out, nullptr};
        *out++ = char(u);
        return {out, src + 1};
    }
    if (u >= 0xe000) {
        if (u >= 0xfffe && refuseUnit(w, "QString", u))
            return {out, nullptr};
        out = utf8Multi(out, u);
        return {out, src + 1};
    }
    if (unpaired(src, end) && refuseUnit(w, "QString", u))
        return {out, nullptr};
    out = utf8Sequence(out, src, end); // a pair may reach one unit past the slice
    return {out, src};
}

// One unit of cdataText, or a pair of surrogates.
inline CdataStep cdataUnit(Writer &w, char *out, const ushort *src, const ushort *begin, const ushort *end,
                           const ushort *sliceEnd, int reserve)
{
    const ushort u = *src;
    if (u < 0x80) {
        if (Q_LIKELY(u >= 0x20 && u != '>')) {
            *out = char(u);
            return {out + 1, src + 1};
        }
    } else if (Q_LIKELY(u < 0xd800)) {
        return {utf8Multi(out, u), src + 1};
    }
    return cdataSpecial(w, out, src, begin, end, sliceEnd, reserve);
}

#ifdef TOLVEX_CDATA_BLOCKS
// Eight units at once when none of them is one cdataSpecial takes: their UTF-8 forms are
// worked out side by side, then stored one after the other, all but the first `skip`
// (already written: a text's last few units are taken with some before them). Returns
// the cursor behind them, or null (nothing written) when one of them is special. Writes
// up to 25 bytes.
inline char *cdataBlock(char *out, const ushort *src, int skip)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    // Controls (below U+0020), '>', surrogates and U+FFFE up, unsigned compares made
    // of saturating subtractions.
    const __m128i outside = _mm_or_si128(_mm_subs_epu16(_mm_set1_epi16(0x20), units),
                                         _mm_subs_epu16(units, _mm_set1_epi16(short(0xfffd))));
    const __m128i refused = _mm_or_si128(
        _mm_cmpeq_epi16(units, _mm_set1_epi16('>')),
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xf800))), _mm_set1_epi16(short(0xd800))));
    const int skipped = (1 << (2 * skip)) - 1; // their bits in the byte masks
    if ((_mm_movemask_epi8(_mm_andnot_si128(refused, _mm_cmpeq_epi16(outside, _mm_setzero_si128()))) | skipped)
        != 0xffff)
        return nullptr;
    // All ASCII: the low bytes.
    if (!skip
        && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7f)), _mm_setzero_si128()))
            == 0xffff) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        return out + 8;
    }
    alignas(16) quint32 forms[8];
    alignas(16) quint32 lengths[8];
    const __m128i zero = _mm_setzero_si128();
    const __m128i low6 = _mm_set1_epi32(0x3f);
    for (int half = 0; half < 2; ++half) {
        const __m128i u = half ? _mm_unpackhi_epi16(units, zero) : _mm_unpacklo_epi16(units, zero);
        const __m128i last = _mm_and_si128(u, low6);
        const __m128i top = _mm_srli_epi32(u, 6);
        // 110xxxxx 10xxxxxx and 1110xxxx 10xxxxxx 10xxxxxx, the first byte lowest.
        const __m128i two = _mm_or_si128(_mm_or_si128(top, _mm_slli_epi32(last, 8)), _mm_set1_epi32(0x80c0));
        const __m128i three = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi32(u, 12), _mm_slli_epi32(_mm_and_si128(top, low6), 8)),
            _mm_or_si128(_mm_slli_epi32(last, 16), _mm_set1_epi32(0x8080e0)));
        const __m128i multi = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7f));
        const __m128i long3 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7ff));
        __m128i form = _mm_or_si128(_mm_and_si128(multi, two), _mm_andnot_si128(multi, u));
        form = _mm_or_si128(_mm_and_si128(long3, three), _mm_andnot_si128(long3, form));
        // 1, 2 or 3: the masks are -1 where they hold; 0 for a skipped unit, whose form the
        // next one's overwrites.
        const __m128i kept = _mm_cmpgt_epi32(_mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(4 * half)),
                                             _mm_set1_epi32(skip - 1));
        const __m128i length = _mm_and_si128(_mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(1), multi), long3), kept);
        _mm_store_si128(reinterpret_cast<__m128i *>(forms + 4 * half), form);
        _mm_store_si128(reinterpret_cast<__m128i *>(lengths + 4 * half), length);
    }
    for (int k = 0; k < 8; ++k) {
        std::memcpy(out, &forms[k], 4);
        out += lengths[k];
    }
    return out;
}
#endif

// The text as UTF-8 inside a CDATA section that is already open. A CDATA section
// cannot hold "]]>": the section is closed after "]]" and a new one starts with ">".
// A CR is written as a character reference between two sections.
// `reserve` more bytes are left free behind the text for the caller's closing literal.
// False when a checking writer refused the text.
bool cdataText(Writer &w, const QString &text, int reserve)
{
    const ushort *const begin = unitsOf(text);
    const ushort *src = begin;
    const ushort *const end = begin + text.size();
    while (src != end) {
        const ushort *const sliceEnd = end - src > SliceUnits ? src + SliceUnits : end;
        // UTF-8 takes at most 3 bytes per unit; utf8Multi writes one more than it keeps.
        char *out = w.room(3 * (sliceEnd - src) + 4 + reserve);
        while (src < sliceEnd) {
#ifdef TOLVEX_CDATA_BLOCKS
            const qptrdiff left = sliceEnd - src;
            if (left >= 8 || src - begin >= 8 - left) {
                // The last few go with some before them, already written.
                const int skip = left >= 8 ? 0 : int(8 - left);
                char *const next = cdataBlock(out, src - skip, skip);
                if (Q_LIKELY(next)) {
                    out = next;
                    src += 8 - skip;
                    continue;
                }
                // A unit of the eight takes more: they go one at a time.
                const ushort *const stepEnd = src + (8 - skip);
                while (src < stepEnd) {
                    const CdataStep step = cdataUnit(w, out, src, begin, end, sliceEnd, reserve);
                    if (!step.src)
                        return false;
                    out = step.out;
                    src = step.src;
                }
                continue;
            }
#endif
            const CdataStep step = cdataUnit(w, out, src, begin, end, sliceEnd, reserve);
            if (!step.src)
                return false;
            out = step.out;
            src = step.src;
        }
        w.advance(out);
    }
    return true;
}

// The text as UTF-8 character data: "&", "<" and ">" as entity references, CR as a
// character reference. False when a checking writer refused the text.
bool characterData(Writer &w, const QString &text, int reserve)
{
    const ushort *src = unitsOf(text);
    const ushort *const end = src + text.size();
    while (src != end) {
        const ushort *const sliceEnd = end - src > SliceUnits ? src + SliceUnits : end;
        char *out = w.room(5 * (sliceEnd - src) + 1 + reserve); // "&amp;" and "&#13;" are the longest
        while (src < sliceEnd) {
            const ushort u = *src;
            if (Q_LIKELY(u < 0x80 && !asciiClasses.characterData[u])) {
                *out++ = char(u);
                ++src;
            } else if (u < 0x80) {
                switch (u) {
                case '&':
                    std::memcpy(out, "&amp;", 5);
                    out += 5;
                    break;
                case '<':
                    std::memcpy(out, "&lt;", 4);
                    out += 4;
                    break;
                case '>':
                    std::memcpy(out, "&gt;", 4);
                    out += 4;
                    break;
                case '\r':
                    std::memcpy(out, "&#13;", 5);
                    out += 5;
                    break;
                default:
                    if (refuseUnit(w, "member name", u))
                        return false;
                    *out++ = char(u);
                }
                ++src;
            } else {
                if ((u >= 0xfffe || (QChar::isSurrogate(u) && unpaired(src, end))) && refuseUnit(w, "member name", u))
                    return false;
                out = utf8Sequence(out, src, end);
            }
        }
        w.advance(out);
    }
    return true;
}

template<int OpenSize, int CloseSize>
void scalarInt(Writer &w, const char (&open)[OpenSize], int value, const char (&close)[CloseSize])
{
    char *out = w.room(OpenSize - 1 + 11 + CloseSize - 1);
    std::memcpy(out, open, OpenSize - 1);
    out = ValueRules::writeInt(out + OpenSize - 1, value);
    std::memcpy(out, close, CloseSize - 1);
    w.advance(out + CloseSize - 1);
}

QString typeNameOf(const QVariant &value)
{
    const char *name = value.typeName();
    return name ? QLatin1String(name) : QStringLiteral("invalid QVariant");
}

// QVariant::type() as Qt's debug stream writes it ("QVariant::qlonglong"), the same on
// Qt 5 and on Qt 6, which deprecates both: every user type is QVariant::UserType there,
// named as that number is.
QByteArray variantTypeText(const QVariant &value)
{
    const int id = std::min(value.userType(), int(QMetaType::User));
    if (id == QMetaType::UnknownType)
        return QByteArrayLiteral("QVariant::Invalid");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const char *name = QMetaType(id).name();
#else
    const char *name = QMetaType::typeName(id);
#endif
    return QByteArrayLiteral("QVariant::") + name;
}

void writeI8(Writer &w, qlonglong value)
{
    static const char open[] = "<value><i8>";
    static const char close[] = "</i8></value>\r\n";
    char *out = w.room(sizeof open - 1 + ValueRules::MaxNumberText + sizeof close - 1);
    std::memcpy(out, open, sizeof open - 1);
    out = ValueRules::writeI8(out + sizeof open - 1, value);
    std::memcpy(out, close, sizeof close - 1);
    w.advance(out + sizeof close - 1);
}

// The extensions' types; false for a value that is none of them.
bool writeExtension(Writer &w, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::LongLong:
        writeI8(w, stored<qlonglong>(value));
        return true;
    case QMetaType::ULongLong: {
        const qulonglong number = stored<qulonglong>(value);
        if (number > qulonglong(std::numeric_limits<qlonglong>::max())) {
            // Like a type without an encoding: nothing written, and said so.
            if (w.warns())
                qCWarning(TOLVEXCLIENT_LOG) << "Failed to marshal qulonglong beyond the range of i8:" << number;
            if (w.checking())
                w.fail(QStringLiteral("qulonglong %1 is beyond the 64-bit signed range of i8").arg(number));
            return true;
        }
        writeI8(w, qlonglong(number));
        return true;
    }
    case QMetaType::Nullptr:
    case QMetaType::UnknownType:
        w.literal("<value><nil/></value>\r\n");
        return true;
    default:
        return false;
    }
}

// `depth` counts the arrays and structs around the value, as the decoders count them:
// a value they would not read back is not written either.
void write(Writer &w, const QVariant &value, int depth)
{
    if (Q_UNLIKELY(depth > QueryPrivate::MaxNestingDepth)) {
        w.failTooDeep();
        return;
    }
    switch (value.userType()) {
    case QMetaType::Bool: {
        static const char yes[] = "<value><boolean>1</boolean></value>\r\n";
        static const char no[] = "<value><boolean>0</boolean></value>\r\n";
        w.bytes(stored<bool>(value) ? yes : no, sizeof yes - 1);
        return;
    }
    case QMetaType::Int:
        scalarInt(w, "<value><int>", stored<int>(value), "</int></value>\r\n");
        return;
    case QMetaType::Double: {
        static const char open[] = "<value><double>";
        static const char close[] = "</double></value>\r\n";
        const double number = stored<double>(value);
        if (Q_UNLIKELY(!std::isfinite(number)) && w.checking()) {
            w.fail(QStringLiteral("double %1 has no XML-RPC form").arg(QLatin1String(
                std::isnan(number) ? "nan" : (number < 0 ? "-inf" : "inf"))));
            return;
        }
        char *out = w.room(sizeof open - 1 + ValueRules::MaxNumberText + sizeof close - 1);
        std::memcpy(out, open, sizeof open - 1);
        out = ValueRules::writeDouble(out + sizeof open - 1, number);
        std::memcpy(out, close, sizeof close - 1);
        w.advance(out + sizeof close - 1);
        return;
    }
    case QMetaType::QString: {
        static const char close[] = "]]></string></value>\r\n";
        w.literal("<value><string><![CDATA[");
        if (cdataText(w, stored<QString>(value), sizeof close - 1))
            w.literal(close);
        return;
    }
    case QMetaType::QByteArray: {
        static const char open[] = "<value><base64>";
        static const char close[] = "</base64></value>\r\n";
        const QByteArray &data = stored<QByteArray>(value);
        char *out = w.room(sizeof open - 1 + ValueRules::base64Size(data) + sizeof close - 1);
        std::memcpy(out, open, sizeof open - 1);
        out = ValueRules::writeBase64(out + sizeof open - 1, data);
        std::memcpy(out, close, sizeof close - 1);
        w.advance(out + sizeof close - 1);
        return;
    }
    case QMetaType::QDateTime: {
        const QByteArray payload = ValueRules::dateTimeText(stored<QDateTime>(value));
        w.literal("<value><dateTime.iso8601>");
        w.bytes(payload.constData(), payload.size());
        w.literal("</dateTime.iso8601></value>\r\n");
        return;
    }
    case QMetaType::QVariantList: {
        w.literal("<value><array><data>\r\n");
        const QVariantList &list = stored<QVariantList>(value);
        const int n = list.size();
        for (int i = 0; i < n; ++i) {
            // The elements live each in an allocation of its own: fetch ahead.
            if (i + 16 < n)
                prefetch(&list.at(i + 16));
            write(w, list.at(i), depth + 1);
            if (Q_UNLIKELY(w.stopped())) {
                w.failedAt(i);
                return;
            }
        }
        w.literal("</data></array></value>\r\n");
        return;
    }
    case QMetaType::QStringList: {
        // Unlike a list, no line break after the opening and closing literals.
        static const char close[] = "]]></string></value>\r\n";
        const QStringList &list = stored<QStringList>(value);
        if (Q_UNLIKELY(depth + 1 > QueryPrivate::MaxNestingDepth) && !list.isEmpty()) {
            w.failTooDeep();
            return;
        }
        w.literal("<value><array><data>");
        for (int i = 0; i < list.size(); ++i) {
            w.literal("<value><string><![CDATA[");
            if (!cdataText(w, list.at(i), sizeof close - 1)) {
                w.failedAt(i);
                return;
            }
            w.literal(close);
        }
        w.literal("</data></array></value>");
        return;
    }
    case QMetaType::QVariantMap: {
        static const char nameClose[] = "</name>\r\n";
        w.literal("<value><struct>\r\n");
        const QVariantMap &map = stored<QVariantMap>(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.literal("<member>\r\n<name>");
            if (!characterData(w, it.key(), sizeof nameClose - 1))
                return;
            w.literal(nameClose);
            write(w, it.value(), depth + 1);
            if (Q_UNLIKELY(w.stopped())) {
                w.failedAt(it.key());
                return;
            }
            w.literal("</member>\r\n");
        }
        w.literal("</struct></value>\r\n");
        return;
    }
    default:
        if (w.extensions() && writeExtension(w, value))
            return;
        if (w.warns())
            qCWarning(TOLVEXCLIENT_LOG) << "Failed to marshal unknown variant type:" << variantTypeText(value).constData();
        if (w.checking())
            w.fail(typeNameOf(value) + QStringLiteral(" has no XML-RPC form"));
        return;
    }
}

} // namespace

void QueryPrivate::appendCharacterData(QByteArray &out, const QString &text)
{
    Writer w(out);
    characterData(w, text, 0);
    w.finish();
}

QString QueryPrivate::EncodingProblem::where() const
{
    QString text;
    for (int i = path.size() - 1; i >= 0; --i)
        text += path.at(i);
    return text;
}

bool QueryPrivate::marshalInto(QByteArray &out, const QVariant &value, EncodingProblem *problem,
                               Extensions extensions)
{
    const int start = out.size();
    // With room for a caller's closing literals, such as markupCall's. A guess is only a
    // guess: beyond 64 MiB the text grows as it is written rather than on its word.
    const qsizetype wanted = start + std::min<qsizetype>(guessSize(value), qsizetype(1) << 26) + 48;
    if (out.capacity() < wanted && wanted < std::numeric_limits<int>::max() - 64)
        out.reserve(int(wanted));
    Writer w(out, problem, extensions);
    write(w, value, 0);
    w.finish();
    if (!w.stopped())
        return true;

    out.truncate(start);
    if (w.tooDeep()) {
        if (w.warns())
            qCWarning(TOLVEXCLIENT_LOG) << "Failed to marshal value nested deeper than" << MaxNestingDepth << "levels";
        if (problem) {
            problem->path.clear();
            problem->what = typeNameOf(value) + QStringLiteral(" is nested deeper than %1 levels").arg(MaxNestingDepth);
        }
    }
    return false;
}

QString QueryPrivate::encodingProblem(const QVariant &value)
{
    return encodingProblem(value, Extensions::Off);
}

QString QueryPrivate::encodingProblem(const QVariant &value, Extensions extensions)
{
    QByteArray scratch;
    EncodingProblem problem;
    problem.warn = false;
    if (marshalInto(scratch, value, &problem, extensions))
        return QString();
    const QString where = problem.where();
    return where.isEmpty() ? problem.what : QStringLiteral("at ") + where + QStringLiteral(": ") + problem.what;
}

QByteArray QueryPrivate::marshal(const QVariant &value)
{
    return marshal(value, Extensions::Off);
}

QByteArray QueryPrivate::marshal(const QVariant &value, Extensions extensions)
{
    QByteArray text;
    marshalInto(text, value, nullptr, extensions);
    if (text.isEmpty())
        return QByteArray(); // no encoding, or nested too deep
    if (text.capacity() > 2 * text.size() + 4096)
        text.squeeze(); // see markupCall
    return text;
}

} // namespace Tolvex

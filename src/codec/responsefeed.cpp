// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Collect and decode: the common shape of a response, piece by piece as it arrives.
//
// The grammar is the scanner's (responsescanner.cpp), step for step, written as a
// machine that stops wherever a piece ends: the same tags, the same text rules, the
// same values. Where the scanner would give up, the feed gives the body up to the
// whole-body path instead, which then finds what the scanner's caller finds.
#include "responsefeed_p.h"

#include "base64decoder_p.h"
#include "responsetext_p.h"
#include "valuerules_p.h"

#include <QtCore/QDateTime>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tolvex {

namespace {

using namespace ResponseText;
using Base64Text::Base64Decoder;
using Base64Text::base64Table;
using ValueRules::Type;

// Longer tag names are no element of a response: the whole-body path reads them.
constexpr int MaxNameBytes = 64;
// Shorter text stays in the skeleton as it came; a mark costs more than it saves.
constexpr int ShortText = 64;
// Base64 text this long has room made for the rest of the body.
constexpr qint64 LongText = 256 * 1024;
// A declaration longer than this is not the usual one.
constexpr int MaxProlog = 1024;

enum class Step { Done, More, Fail };

// A start tag just read: its name points into the unread bytes, valid until they move.
struct Tag
{
    const char *name = nullptr;
    int size = 0;
    bool empty = false;

    bool is(const char *literal) const
    {
        return size == int(std::strlen(literal)) && std::memcmp(name, literal, size_t(size)) == 0;
    }
};

// A tag's name kept for its end tag, which must match it byte for byte.
struct SavedTag
{
    char name[MaxNameBytes];
    int size = 0;

    void operator=(const Tag &tag)
    {
        std::memcpy(name, tag.name, size_t(tag.size));
        size = tag.size;
    }
};

// A run of long text left out of the skeleton, given back by its value.
struct Mark
{
    qint64 offset = 0; // where in the skeleton it goes
    QString text; // a string, written back as UTF-8
    QByteArray bytes; // or base64: bytes[0, size) in lines of lineLength characters (0: one line)
    qint64 size = 0;
    int lineLength = 0;
    bool base64 = false;
};

enum class State {
    Prolog,
    RootBlank, // after the declaration: layout, then the document element
    Root,
    Kind,
    ParamsNext, // layout, then </params> or <param>
    ParamValue, // layout, then <value>
    ParamEnd, // layout, then </param>
    FaultValue,
    FaultEnd, // layout, then </fault>
    RootEnd,
    Epilog,
    ValueContent, // after <value>: text alone, or layout and a type element
    ValueType,
    ScalarText, // the text of a scalar or string element
    Base64Text,
    Base64Whole, // base64 text with references or other characters, read whole
    TypeEnd, // </type>
    ValueEnd, // layout, then </value>
    ArrayOpen, // layout, then <data>, or </array>
    DataNext, // layout, then </data> or <value>
    ArrayEnd, // layout, then </array>
    StructNext, // layout, then </struct> or <member>
    MemberName, // layout, then <name>
    NameText,
    NameEnd,
    MemberValue, // layout, then <value>
    MemberEnd, // layout, then </member>
};

// One open element with a value of its own: the document, or a value element.
struct Frame
{
    State state = State::ValueContent;
    int depth = 0;
    SavedTag type; // the type element
    Type kind = Type::Unknown;
    QVariant value; // what the element gives, once read
    QVariantList list;
    QVariantMap map;
    QString memberName;
};

// Base64 text as it comes: lines of one length that its value writes back exactly are
// left out (the mark), what surrounds them is kept.
struct Base64Run
{
    enum Phase { Lead, Marked, Tail } phase = Lead;
    Base64Decoder decoder;
    Mark mark;
    qint64 digits = 0; // in the mark, the last (digits % 4) not yet a whole group
    qint64 column = 0; // digits on the current line
    int lineLength = 0; // 0 until the first line end
    bool lineEnd = false; // a line end read, kept only if digits follow
    bool marked = false; // the mark is in the list
    bool reserved = false; // room made for the rest of a long text
    qint64 textBytes = 0; // of the text, fed to the decoder
    char last[3] = {0, 0, 0}; // the latest digits, for a group that stays open
    int textStart = 0; // where the text begins in the skeleton
};

} // namespace

// Where the run of base64 digits from s[i] on ends, at limit at the latest. The run of a
// long value is most of its bytes: sixteen at a time where SSE2 is there.
static qint64 digitRun(const uchar *s, qint64 i, const qint64 limit)
{
#if defined(__SSE2__)
    const auto between = [](__m128i v, char low, char high) {
        // Signed compares: bytes from 0x80 up are negative and fall outside every range.
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(low - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(char(high + 1))));
    };
    while (limit - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i digit = _mm_or_si128(
            _mm_or_si128(between(v, 'A', 'Z'), between(v, 'a', 'z')),
            _mm_or_si128(between(v, '0', '9'),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/')))));
        const int mask = _mm_movemask_epi8(digit);
        if (mask != 0xffff)
            return i + __builtin_ctz(uint(~mask) & 0xffffu);
        i += 16;
    }
#endif
    while (i < limit && base64Table.value[s[i]] < 64)
        ++i;
    return i;
}

// Base64 of bytes[0, size), size a multiple of three, in lines of lineLength.
static void appendBase64Lines(QByteArray *out, const QByteArray &bytes, qint64 size, int lineLength)
{
    const uchar *in = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 digits = size / 3 * 4;
    const qint64 lines = lineLength > 0 && digits > 0 ? (digits - 1) / lineLength : 0;
    const int start = out->size();
    out->resize(int(start + digits + lines));
    char *o = out->data() + start;
    qint64 column = 0;
    for (qint64 i = 0; i < size; i += 3) {
        const uint v = (uint(in[i]) << 16) | (uint(in[i + 1]) << 8) | in[i + 2];
        for (int k = 0; k < 4; ++k) {
            if (lineLength > 0 && column == lineLength) {
                *o++ = '\n';
                column = 0;
            }
            *o++ = Base64Text::base64Alphabet[(v >> (18 - 6 * k)) & 63];
            ++column;
        }
    }
}

class ResponseFeed::Private
{
public:
    explicit Private(Extensions extensions)
        : extensions(extensions)
    {
        frames.reserve(8);
        Frame document;
        document.state = State::Prolog;
        frames.push_back(document);
    }

    void feed(const QByteArray &piece);
    void run();
    Step step();
    void giveUp();
    QByteArray rebuild() const;

    // Reading at the front of the unread bytes.
    const char *at() const { return buffer.constData() + position; }
    qint64 available() const { return buffer.size() - position; }
    // Bytes kept go into the skeleton in runs, when something is left out or the
    // piece is let go: one copy per run, not one per tag.
    void keep(qint64 n)
    {
        position += int(n);
        searched = 0;
    }
    void flush()
    {
        if (position > keptFrom)
            skeleton.append(buffer.constData() + keptFrom, position - keptFrom);
        keptFrom = position;
    }
    // The skeleton's end, where something left out would go.
    int skeletonEnd()
    {
        flush();
        return skeleton.size();
    }
    void leaveOut(qint64 n)
    {
        flush();
        position += int(n);
        keptFrom = position;
        searched = 0;
    }
    void keepBlank()
    {
        const char *p = at();
        const char *const end = p + available();
        const char *q = p;
        while (q != end && isBlankByte(uchar(*q)))
            ++q;
        if (q != p)
            keep(q - p);
    }
    const char *findLt()
    {
        const char *p = at();
        const qint64 n = available();
        const void *lt = std::memchr(p + searched, '<', size_t(n - searched));
        if (!lt) {
            searched = n;
            return nullptr;
        }
        return static_cast<const char *>(lt);
    }
    Step startTag(Tag *tag);
    Step startTag(const char *name, Tag *tag);
    Step endTag(const char *name, int size);
    Step endTag(const SavedTag &tag) { return endTag(tag.name, tag.size); }
    Step peekEnd(bool *isEnd);
    Step prolog();

    Step text(const char *stop, QString *out);
    Step openValue(State after, bool *opened);
    Step typed(Frame &frame, const Tag &tag);
    bool scalarTextTo(const char *stop);
    Step scalarText(Frame &frame);
    Step base64Text(Frame &frame);
    Step base64WholeText(Frame &frame);
    void closeBase64(bool ended);
    void deliver(const QVariant &value);

    const Extensions extensions;
    bool streaming = true;
    qint64 fed = 0;
    qint64 expected = 0;

    QByteArray buffer; // unread bytes from position
    int position = 0;
    int keptFrom = 0; // buffer[keptFrom, position) is kept but not yet in the skeleton
    qint64 searched = 0; // bytes from position known to hold no '<'

    QByteArray skeleton;
    std::vector<Mark> marks;
    std::vector<Frame> frames;
    Base64Run base64;
    QString scalar; // the text of scalars and names
    NameCache names;

    SavedTag root;
    SavedTag kind;
    StreamResult result;

    QByteArray whole; // once given up: the body as it came
};

Step ResponseFeed::Private::startTag(Tag *tag)
{
    const char *p = at();
    const qint64 n = available();
    if (n < 1)
        return Step::More;
    if (p[0] != '<')
        return Step::Fail;
    if (n < 2)
        return Step::More;
    if (!isNameStart(uchar(p[1])))
        return Step::Fail;
    const char *const end = p + n;
    const char *q = p + 2;
    while (q != end && isNameByte(uchar(*q)) && q - (p + 1) <= MaxNameBytes)
        ++q;
    const int size = int(q - (p + 1));
    if (size > MaxNameBytes)
        return Step::Fail;
    if (q == end)
        return Step::More;
    bool empty;
    qint64 length;
    if (*q == '>') {
        empty = false;
        length = q + 1 - p;
    } else if (*q == '/') {
        if (q + 1 == end)
            return Step::More;
        if (q[1] != '>')
            return Step::Fail;
        empty = true;
        length = q + 2 - p;
    } else {
        return Step::Fail;
    }
    tag->name = p + 1;
    tag->size = size;
    tag->empty = empty;
    keep(length);
    return Step::Done;
}

Step ResponseFeed::Private::startTag(const char *name, Tag *tag)
{
    const Step s = startTag(tag);
    return s == Step::Done && !tag->is(name) ? Step::Fail : s;
}

Step ResponseFeed::Private::endTag(const char *name, int size)
{
    const char *p = at();
    const qint64 n = available();
    const qint64 length = size + 3;
    for (qint64 i = 0; i < length; ++i) {
        if (i == n)
            return Step::More;
        const char expected = i == 0 ? '<' : i == 1 ? '/' : i == length - 1 ? '>' : name[i - 2];
        if (p[i] != expected)
            return Step::Fail;
    }
    keep(length);
    return Step::Done;
}

// Whether an end tag comes next, layout read first.
Step ResponseFeed::Private::peekEnd(bool *isEnd)
{
    keepBlank();
    if (available() < 2)
        return Step::More;
    *isEnd = at()[0] == '<' && at()[1] == '/';
    return Step::Done;
}

// The declaration, in its usual forms only, as the scanner takes it.
Step ResponseFeed::Private::prolog()
{
    const char *const begin = at();
    const char *after = nullptr;
    switch (readDeclaration(begin, begin + available(), false, &after)) {
    case Declaration::None:
        if (begin[0] != '<')
            return Step::Fail;
        frames[0].state = State::Root; // no declaration: the document element at once
        return Step::Done;
    case Declaration::Usual:
        keep(after - begin);
        frames[0].state = State::RootBlank;
        return Step::Done;
    case Declaration::Incomplete:
        return available() > MaxProlog ? Step::Fail : Step::More;
    case Declaration::Other:
        break;
    }
    return Step::Fail;
}

// Character data up to stop as a string of its own (never null), left out of the
// skeleton when long and its UTF-8 is exactly what came.
Step ResponseFeed::Private::text(const char *stop, QString *out)
{
    const char *const p = at();
    const int size = int(stop - p);
    if (size == 0) {
        *out = QString(QLatin1String(""));
        return Step::Done;
    }
    QString s(size, Qt::Uninitialized);
    bool rewritten = false;
    const int n = decodeText(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(stop),
                             reinterpret_cast<ushort *>(s.data()), &rewritten);
    if (n < 0)
        return Step::Fail;
    s.resize(n);
    *out = s;
    if (size >= ShortText && !rewritten) {
        Mark mark;
        mark.offset = skeletonEnd();
        mark.text = s;
        marks.push_back(mark);
        leaveOut(size);
    } else {
        keep(size);
    }
    return Step::Done;
}

// A value element where one is expected: *opened when it has content to read, else
// the empty value has been delivered. Either way the current frame moves to after.
Step ResponseFeed::Private::openValue(State after, bool *opened)
{
    keepBlank();
    Tag tag;
    const Step s = startTag("value", &tag);
    if (s != Step::Done)
        return s;
    const int depth = frames.size() == 1 ? 0 : frames.back().depth + 1;
    frames.back().state = after;
    *opened = !tag.empty;
    if (tag.empty) {
        deliver(QVariant(QString(QLatin1String(""))));
    } else {
        frames.emplace_back();
        frames.back().depth = depth;
    }
    return Step::Done;
}

void ResponseFeed::Private::deliver(const QVariant &value)
{
    Frame &parent = frames.back();
    switch (parent.state) {
    case State::ParamEnd:
        result.data.append(value);
        break;
    case State::FaultEnd:
        parent.value = value;
        break;
    case State::DataNext:
        parent.list.append(value);
        break;
    case State::MemberEnd:
        parent.map.insert(parent.memberName, value);
        break;
    default:
        Q_UNREACHABLE();
    }
}

Step ResponseFeed::Private::typed(Frame &frame, const Tag &tag)
{
    frame.type = tag;
    frame.kind = ValueRules::typeNamed(tag.name, tag.size, extensions);
    switch (frame.kind) {
    case Type::Unknown:
        return Step::Fail;
    case Type::Array:
    case Type::Struct: {
        if (frame.depth >= MaxScannedDepth)
            return Step::Fail;
        const bool array = frame.kind == Type::Array;
        if (tag.empty) {
            frame.value = array ? QVariant(QVariantList()) : QVariant(QVariantMap());
            frame.state = State::ValueEnd;
        } else {
            frame.state = array ? State::ArrayOpen : State::StructNext;
        }
        return Step::Done;
    }
    case Type::Base64:
        base64 = Base64Run();
        base64.textStart = skeletonEnd();
        if (tag.empty) {
            frame.value = QVariant(base64.decoder.take());
            frame.state = State::ValueEnd;
        } else {
            frame.state = State::Base64Text;
        }
        return Step::Done;
    default:
        break;
    }
    if (tag.empty) {
        if (frame.kind == Type::String) {
            frame.value = QVariant(QString(QLatin1String("")));
        } else {
            scalar.resize(0);
            frame.value = ValueRules::readScalar(frame.kind, scalar);
            if (!frame.value.isValid())
                return Step::Fail;
        }
        frame.state = State::ValueEnd;
        return Step::Done;
    }
    frame.state = State::ScalarText;
    return Step::Done;
}

// The text of a scalar or a name, through to stop, into scalar: text made only of
// whitespace counts as none. False for text the scanner does not take.
bool ResponseFeed::Private::scalarTextTo(const char *stop)
{
    const char *const p = at();
    const int size = int(stop - p);
    scalar.resize(size);
    if (size > 0) {
        const int n = decodeText(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(stop),
                                 reinterpret_cast<ushort *>(scalar.data()));
        if (n < 0)
            return false;
        scalar.resize(isBlank(scalar.constData(), n) ? 0 : n);
    }
    keep(size);
    return true;
}

// A scalar's text through to its end tag's start, read as the scanner reads it.
Step ResponseFeed::Private::scalarText(Frame &frame)
{
    const char *const stop = findLt();
    if (!stop)
        return Step::More;
    const char *const p = at();
    if (frame.kind == Type::String) {
        QString s;
        if (text(stop, &s) != Step::Done)
            return Step::Fail;
        frame.value = QVariant(s);
        frame.state = State::TypeEnd;
        return Step::Done;
    }
    if (frame.kind == Type::Int) {
        int v = 0;
        if (readPlainInt(p, stop, &v) == stop) {
            keep(stop - p);
            frame.value = QVariant(v);
            frame.state = State::TypeEnd;
            return Step::Done;
        }
    }
    if (!scalarTextTo(stop))
        return Step::Fail;
    frame.value = ValueRules::readScalar(frame.kind, scalar);
    if (!frame.value.isValid())
        return Step::Fail;
    frame.state = State::TypeEnd;
    return Step::Done;
}

// Ends the left-out run at the digits read so far: an open group, and a line end not
// yet followed by digits, go back into the skeleton.
void ResponseFeed::Private::closeBase64(bool ended)
{
    Base64Run &b = base64;
    if (b.phase == Base64Run::Marked) {
        const int open = int(b.digits % 4);
        const qint64 whole = b.digits - open;
        if (b.lineEnd || (open > 0 && b.column == open && whole > 0))
            skeleton.append('\n');
        skeleton.append(b.last + (3 - open), open);
        b.mark.size = whole / 4 * 3;
        b.mark.lineLength = b.lineLength;
        b.mark.base64 = true;
        if (whole > 0) {
            marks.push_back(b.mark);
            b.marked = true;
        }
        b.lineEnd = false;
        b.phase = Base64Run::Tail;
    }
    if (ended) {
        // The value the run's mark points at, without the room made for the rest of the body.
        QByteArray bytes = b.decoder.take();
        if (bytes.size() > (1 << 20))
            bytes.squeeze();
        if (!marks.empty() && marks.back().base64 && marks.back().bytes.isNull() && marks.back().offset >= 0)
            marks.back().bytes = bytes;
        frames.back().value = QVariant(bytes);
    }
}

Step ResponseFeed::Private::base64Text(Frame &frame)
{
    Base64Run &b = base64;
    flush(); // the skeleton is written here directly
    const char *const p = at();
    const qint64 n = available();
    const char *stop = static_cast<const char *>(std::memchr(p, '<', size_t(n)));
    const qint64 size = stop ? stop - p : n;
    const uchar *const s = reinterpret_cast<const uchar *>(p);
    // Text other than plain base64 is read whole (base64WholeText): plain ends before
    // the first byte of another kind.
    qint64 plain = size;
    qint64 i = 0;
    qint64 kept = 0; // s[kept, i) still to go into the skeleton
    while (i < size) {
        if (b.phase == Base64Run::Tail) {
            while (i < size && Base64Text::isPlainBase64Byte(s[i]))
                ++i;
            if (i < size)
                plain = i;
            break;
        }
        const uint c = base64Table.value[s[i]];
        if (b.phase == Base64Run::Lead) {
            if (c == Base64Text::Space) {
                ++i;
                continue;
            }
            skeleton.append(p + kept, int(i - kept));
            kept = i;
            if (c != Base64Text::Pad && c >= 64) {
                plain = i;
                break;
            }
            if (c >= 64) {
                b.phase = Base64Run::Tail;
                continue;
            }
            b.phase = Base64Run::Marked;
            b.mark.offset = skeleton.size();
        }
        // In the run: digits in lines of one length, each line end at a whole group.
        if (b.lineEnd) {
            if (c >= 64) {
                closeBase64(false);
                kept = i;
                continue;
            }
            b.lineEnd = false;
            b.column = 0;
        }
        const qint64 limit = b.lineLength ? qMin(size, i + (b.lineLength - b.column)) : size;
        const qint64 j = digitRun(s, i, limit);
        const qint64 count = j - i;
        if (count >= 3) {
            std::memcpy(b.last, s + j - 3, 3);
        } else if (count > 0) {
            std::memmove(b.last, b.last + count, size_t(3 - count));
            std::memcpy(b.last + (3 - count), s + i, size_t(count));
        }
        b.digits += count;
        b.column += count;
        i = j;
        kept = i;
        if (i == size)
            break;
        const uchar e = s[i];
        if (e == '\n' && b.digits % 4 == 0 && (b.lineLength ? b.column == b.lineLength : b.column > 0)
            && b.column <= std::numeric_limits<int>::max()) {
            b.lineLength = int(b.column);
            b.lineEnd = true;
            ++i;
            kept = i;
            continue;
        }
        closeBase64(false);
        kept = i;
    }

    b.decoder.feed(s, int(plain));
    b.textBytes += plain;
    if (!b.reserved && b.textBytes >= LongText && expected > fed) {
        // A long value: room at once for what the rest of the body can hold, since a
        // buffer grown step by step is copied, old beside new, each time it moves.
        b.reserved = true;
        const qint64 most = (b.textBytes + available() + (expected - fed)) / 4 * 3 + 3;
        if (most < std::numeric_limits<int>::max()) {
            try {
                b.decoder.reserve(int(most));
            } catch (const std::bad_alloc &) {
                // Only a hint.
            }
        }
    }
    if (b.phase != Base64Run::Marked)
        skeleton.append(p + kept, int(plain - kept));
    position += int(plain);
    keptFrom = position;
    searched = 0;
    if (plain < size) {
        // References or other characters: the text is read whole, as it came, and
        // decoded as text first. What was left out of it goes back into the skeleton.
        closeBase64(false);
        if (b.marked) {
            const Mark mark = marks.back();
            marks.pop_back();
            const QByteArray after = skeleton.mid(int(mark.offset));
            skeleton.truncate(int(mark.offset));
            appendBase64Lines(&skeleton, b.decoder.take(), mark.size, mark.lineLength);
            skeleton.append(after);
        }
        frame.state = State::Base64Whole;
        return Step::Done;
    }
    if (!stop)
        return Step::More;
    closeBase64(true);
    if (!b.decoder.isValid())
        return Step::Fail;
    base64 = Base64Run();
    frame.state = State::TypeEnd;
    return Step::Done;
}

// Base64 text that is not plain: kept as it came and decoded once its end is in.
Step ResponseFeed::Private::base64WholeText(Frame &frame)
{
    const char *const stop = findLt();
    if (!stop) {
        keep(available());
        return Step::More;
    }
    keep(stop - at());
    flush();
    const int start = base64.textStart;
    const int size = skeleton.size() - start;
    scalar.resize(size);
    const int n = decodeText(reinterpret_cast<const uchar *>(skeleton.constData() + start),
                             reinterpret_cast<const uchar *>(skeleton.constData() + skeleton.size()),
                             reinterpret_cast<ushort *>(scalar.data()));
    if (n < 0)
        return Step::Fail;
    Base64Decoder decoder;
    decoder.feed(reinterpret_cast<const ushort *>(scalar.constData()), n);
    scalar.resize(0);
    if (!decoder.isValid())
        return Step::Fail;
    frame.value = QVariant(decoder.take());
    base64 = Base64Run();
    frame.state = State::TypeEnd;
    return Step::Done;
}

Step ResponseFeed::Private::step()
{
    Frame &frame = frames.back();
    Step s = Step::Done;
    bool isEnd = false;
    bool opened = false;
    // Most steps read one tag and, once it is whole, go on to the next state.
    const auto then = [&frame](Step read, State next) {
        if (read == Step::Done)
            frame.state = next;
        return read;
    };
    switch (frame.state) {
    case State::Prolog:
        return available() < 1 ? Step::More : prolog();
    case State::RootBlank:
        keepBlank();
        if (available() < 1)
            return Step::More;
        if (at()[0] != '<')
            return Step::Fail;
        frame.state = State::Root;
        return Step::Done;
    case State::Root: {
        Tag tag;
        s = startTag(&tag);
        if (s != Step::Done)
            return s;
        // Whitespace inside an element named string is content, even in the document element.
        if (tag.empty || equalsFolded(tag.name, tag.size, "string"))
            return Step::Fail;
        root = tag;
        frame.state = State::Kind;
        return Step::Done;
    }
    case State::Kind: {
        keepBlank();
        Tag tag;
        s = startTag(&tag);
        if (s != Step::Done)
            return s;
        kind = tag;
        if (equalsFolded(tag.name, tag.size, "params")) {
            result.success = true;
            frame.state = tag.empty ? State::RootEnd : State::ParamsNext;
        } else if (equalsFolded(tag.name, tag.size, "fault") && !tag.empty) {
            frame.state = State::FaultValue;
        } else {
            return Step::Fail;
        }
        return Step::Done;
    }
    case State::ParamsNext: {
        s = peekEnd(&isEnd);
        if (s != Step::Done)
            return s;
        if (isEnd) {
            return then(endTag(kind), State::RootEnd);
        }
        Tag param;
        s = startTag("param", &param);
        if (s == Step::Done && param.empty)
            return Step::Fail;
        return then(s, State::ParamValue);
    }
    case State::ParamValue:
        return openValue(State::ParamEnd, &opened);
    case State::ParamEnd:
        keepBlank();
        return then(endTag("param", 5), State::ParamsNext);
    case State::FaultValue:
        return openValue(State::FaultEnd, &opened);
    case State::FaultEnd:
        keepBlank();
        s = endTag(kind);
        if (s == Step::Done) {
            ValueRules::readFault(frame.value, &result.errorCode, &result.errorString);
            frame.state = State::RootEnd;
        }
        return s;
    case State::RootEnd:
        keepBlank();
        return then(endTag(root), State::Epilog);
    case State::Epilog:
        keepBlank();
        return available() == 0 ? Step::More : Step::Fail;

    case State::ValueContent: {
        const char *const stop = findLt();
        if (!stop || stop + 1 >= at() + available())
            return Step::More;
        if (stop[1] == '/') {
            // Character data alone: a string, whitespace included.
            QString text;
            if (this->text(stop, &text) != Step::Done)
                return Step::Fail;
            frame.value = QVariant(text);
            frame.state = State::ValueEnd;
            return Step::Done;
        }
        // A type element, with nothing but layout around it.
        for (const char *p = at(); p != stop; ++p) {
            if (!isBlankByte(uchar(*p)))
                return Step::Fail;
        }
        keep(stop - at());
        frame.state = State::ValueType;
        return Step::Done;
    }
    case State::ValueType: {
        Tag tag;
        s = startTag(&tag);
        return s == Step::Done ? typed(frame, tag) : s;
    }
    case State::ScalarText:
        return scalarText(frame);
    case State::Base64Text:
        return base64Text(frame);
    case State::Base64Whole:
        return base64WholeText(frame);
    case State::TypeEnd:
        return then(endTag(frame.type), State::ValueEnd);
    case State::ValueEnd: {
        keepBlank();
        s = endTag("value", 5);
        if (s != Step::Done)
            return s;
        const QVariant value = std::move(frame.value);
        frames.pop_back();
        deliver(value);
        return Step::Done;
    }

    case State::ArrayOpen: {
        s = peekEnd(&isEnd);
        if (s != Step::Done)
            return s;
        if (isEnd) {
            frame.state = State::ArrayEnd;
            return Step::Done;
        }
        Tag data;
        s = startTag("data", &data); // read before data.empty is looked at
        return then(s, data.empty ? State::ArrayEnd : State::DataNext);
    }
    case State::DataNext:
        s = peekEnd(&isEnd);
        if (s != Step::Done)
            return s;
        if (isEnd) {
            return then(endTag("data", 4), State::ArrayEnd);
        }
        return openValue(State::DataNext, &opened);
    case State::ArrayEnd:
        keepBlank();
        s = endTag(frame.type);
        if (s == Step::Done) {
            frame.value = QVariant(frame.list);
            frame.list = QVariantList();
            frame.state = State::ValueEnd;
        }
        return s;

    case State::StructNext: {
        s = peekEnd(&isEnd);
        if (s != Step::Done)
            return s;
        if (isEnd) {
            s = endTag(frame.type);
            if (s == Step::Done) {
                frame.value = QVariant(frame.map);
                frame.map = QVariantMap();
                frame.state = State::ValueEnd;
            }
            return s;
        }
        Tag member;
        s = startTag("member", &member);
        if (s == Step::Done && member.empty)
            return Step::Fail;
        return then(s, State::MemberName);
    }
    case State::MemberName: {
        keepBlank();
        Tag name;
        s = startTag("name", &name);
        if (s != Step::Done)
            return s;
        if (name.empty) {
            frame.memberName = QString(QLatin1String(""));
            frame.state = State::MemberValue;
        } else {
            frame.state = State::NameText;
        }
        return Step::Done;
    }
    case State::NameText: {
        const char *const stop = findLt();
        if (!stop)
            return Step::More;
        if (!scalarTextTo(stop))
            return Step::Fail;
        frame.memberName = names.shared(scalar.constData(), scalar.size());
        frame.state = State::NameEnd;
        return Step::Done;
    }
    case State::NameEnd:
        return then(endTag("name", 4), State::MemberValue);
    case State::MemberValue:
        return openValue(State::MemberEnd, &opened);
    case State::MemberEnd:
        keepBlank();
        return then(endTag("member", 6), State::StructNext);
    }
    return Step::Fail;
}

void ResponseFeed::Private::run()
{
    for (;;) {
        const Step s = step();
        if (s == Step::More)
            return;
        if (s == Step::Fail) {
            giveUp();
            return;
        }
    }
}

QByteArray ResponseFeed::Private::rebuild() const
{
    QByteArray out;
    qint64 total = skeleton.size();
    for (const Mark &mark : marks)
        total += mark.base64 ? mark.size / 3 * 4 + (mark.lineLength ? mark.size / 3 * 4 / mark.lineLength : 0)
                             : qint64(mark.text.size()) * 3;
    if (total < std::numeric_limits<int>::max())
        out.reserve(int(total));
    qint64 from = 0;
    for (const Mark &mark : marks) {
        out.append(skeleton.constData() + from, int(mark.offset - from));
        from = mark.offset;
        if (mark.base64)
            appendBase64Lines(&out, mark.bytes, mark.size, mark.lineLength);
        else
            out.append(mark.text.toUtf8());
    }
    out.append(skeleton.constData() + from, int(skeleton.size() - from));
    return out;
}

// The body leaves the common shape: the bytes read so far are rebuilt, the values
// let go, and from here on the body is kept as it comes.
void ResponseFeed::Private::giveUp()
{
    if (!streaming)
        return;
    flush();
    // Base64 text cut off: what its run left out is in its value so far.
    if (!frames.empty() && frames.back().state == State::Base64Text)
        closeBase64(true);
    // The values read so far go first; those the marks point at stay until the rebuild.
    frames = std::vector<Frame>();
    result = StreamResult();
    base64 = Base64Run();
    QByteArray body = rebuild();
    body.append(at(), int(available()));
    streaming = false;
    marks = std::vector<Mark>();
    skeleton = QByteArray();
    buffer = QByteArray();
    position = 0;
    keptFrom = 0;
    searched = 0;
    whole = std::move(body);
    if (expected > whole.size() && expected < std::numeric_limits<int>::max() - 1) {
        try {
            whole.reserve(int(expected));
        } catch (const std::bad_alloc &) {
            // Only a hint.
        }
    }
}

void ResponseFeed::Private::feed(const QByteArray &piece)
{
    fed += piece.size();
    if (!streaming) {
        whole.append(piece);
        return;
    }
    if (piece.isEmpty())
        return;
    if (position == buffer.size()) {
        buffer = piece; // shared, not copied
    } else {
        if (position > 0)
            buffer.remove(0, position);
        buffer.append(piece);
    }
    position = 0;
    keptFrom = 0;
    run();
    if (streaming) {
        flush();
        if (position == buffer.size()) {
            buffer = QByteArray();
            position = 0;
            keptFrom = 0;
        }
    }
}

ResponseFeed::ResponseFeed(Extensions extensions)
    : m_extensions(extensions)
{
}

ResponseFeed::~ResponseFeed() = default;

void ResponseFeed::feed(const QByteArray &piece)
{
    if (!d) {
        if (piece.isEmpty())
            return;
        if (m_first.isEmpty()) {
            m_first = piece; // shared, not copied
            return;
        }
        d.reset(new Private(m_extensions));
        d->expected = m_expected;
        const QByteArray first = std::move(m_first);
        m_first = QByteArray();
        d->feed(first);
    }
    d->feed(piece);
}

void ResponseFeed::setExpectedSize(qint64 size)
{
    m_expected = size;
    if (d)
        d->expected = size;
}

qint64 ResponseFeed::size() const
{
    return d ? d->fed : qint64(m_first.size());
}

bool ResponseFeed::finish(StreamResult *result)
{
    if (!d)
        return false;
    if (d->streaming && d->frames.size() == 1 && d->frames.front().state == State::Epilog && d->available() == 0) {
        *result = d->result;
        d->result = StreamResult();
        return true;
    }
    d->giveUp();
    return false;
}

QByteArray ResponseFeed::takeBody()
{
    if (!d)
        return std::move(m_first);
    d->giveUp();
    return std::move(d->whole);
}

} // namespace Tolvex

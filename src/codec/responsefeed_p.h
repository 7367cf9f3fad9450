// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_RESPONSEFEED_P_H
#define TOLVEXCLIENT_RESPONSEFEED_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include "streamdecoder_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <memory>

namespace Tolvex {

// A response body decoded as its pieces arrive, so that a call does not hold the whole
// body beside its values.
//
// The common shape (what scanResponse() takes) is decoded piece by piece and each
// piece is let go once read. The bytes read are kept as a skeleton: markup and short
// text as they came, long text that its decoded value gives back exactly (a string
// without references or carriage returns, base64 in lines of one length) as a mark
// pointing at the value. When the body leaves that shape, the skeleton is rebuilt into
// the exact bytes read so far, the rest is kept as it comes, and the whole body is
// decoded at the end by the usual path; the outcome is the same either way. A body that
// comes in one piece is held as it came and decoded whole: it is all there at once, and
// the whole-body path takes it faster.
class TOLVEXCLIENT_EXPORT ResponseFeed
{
public:
    explicit ResponseFeed(Extensions extensions = Extensions::Off);
    ~ResponseFeed();
    ResponseFeed(const ResponseFeed &) = delete;
    ResponseFeed &operator=(const ResponseFeed &) = delete;

    // Takes the next piece of the body. May throw std::bad_alloc; the feed is then no
    // longer usable.
    void feed(const QByteArray &piece);

    // Room for this many bytes, should the body have to be kept whole.
    void setExpectedSize(qint64 size);

    // Bytes fed so far.
    qint64 size() const;

    // After the last piece: true with the outcome when the body was decoded on the way;
    // false when it has to be decoded whole, from takeBody() (and for a body of one piece).
    bool finish(StreamResult *result);

    // The exact bytes fed, rebuilt from the skeleton where needed. The feed is spent.
    QByteArray takeBody();

private:
    class Private;
    std::unique_ptr<Private> d; // made with the second piece
    QByteArray m_first; // the only piece so far
    qint64 m_expected = 0;
    Extensions m_extensions;
};

} // namespace Tolvex

#endif

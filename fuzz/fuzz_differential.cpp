// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The query's decoders (the scanner for the common shape, the streaming decoder, the feed
// that decodes a body as its pieces arrive) against the tree path, on the same bytes,
// with and without the extension types: any difference in well-formedness, values
// (types, null-ness, doubles bit for bit, date-time specs), fault code, text or warnings
// is a finding.
#include "bothpaths.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::installQuietHandler();
    return 0;
}

namespace {

[[noreturn]] void differs(const char *path, const QString &what)
{
    std::fprintf(stderr, "%s differs from the tree path: %s\n", path, qPrintable(what));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 18))
        return -1;
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    // Every input in both dialects: the extension types change what a type name means.
    for (const Tolvex::Extensions extensions : {Tolvex::Extensions::Off, Tolvex::Extensions::On}) {
        const QLatin1String dialect(extensions == Tolvex::Extensions::On ? " with extensions" : "");
        const auto named = [&](const char *path) { return QLatin1String(path) + dialect; };
        const BothPaths::Outcome tree = BothPaths::treePath(body, extensions);
        QString d = BothPaths::difference(tree, BothPaths::queryPath(body, extensions));
        if (!d.isEmpty())
            differs(qPrintable(named("decodeResponse")), d);

        // The scanner for the common shape: the tree path's outcome or nothing at all.
        bool accepted = false;
        const BothPaths::Outcome scanned = BothPaths::scanPath(body, &accepted, extensions);
        if (accepted) {
            d = BothPaths::difference(tree, scanned);
            if (!d.isEmpty())
                differs(qPrintable(named("scanResponse")), d);
        } else if (!scanned.warnings.isEmpty()) {
            differs(qPrintable(named("scanResponse")), QStringLiteral("warnings written for a body it declined"));
        }

        // The scanner on a body it may take over, with short base64 text already counted
        // as long, so that small inputs reach the decoding into the body's own memory.
        const BothPaths::Outcome inPlace = BothPaths::scanInPlacePath(body, 1 + int(size % 64), &accepted, extensions);
        if (accepted) {
            d = BothPaths::difference(tree, inPlace);
            if (!d.isEmpty())
                differs(qPrintable(named("scanResponseInPlace")), d);
        } else if (!inPlace.errorString.isEmpty() || !inPlace.warnings.isEmpty()) {
            differs(qPrintable(named("scanResponseInPlace")),
                    QStringLiteral("declined, but changed the body or wrote warnings"));
        }

        // Small chunks and short elided runs, so that short inputs meet both.
        const int chunk = 4 + int(size % 61);
        const int elide = 1 + int(size % 13);
        d = BothPaths::difference(tree, BothPaths::streamPath(body, chunk, elide, extensions), false);
        if (!d.isEmpty())
            differs(qPrintable(named("stream decoder") + QStringLiteral(" (chunks %1, elided from %2)").arg(chunk).arg(elide)),
                    d);

        // Fed in pieces as a call collects it, the piece boundaries drawn from the input:
        // the outcome is the tree path's, and the body comes back byte for byte.
        const int piece = 1 + int((size * 7 + (size ? data[size / 2] : 0)) % 97);
        bool rebuilt = false;
        BothPaths::Outcome fed = BothPaths::feedPath(body, piece, quint32(size) ^ (size ? data[0] * 2654435761u : 0u),
                                                     &rebuilt, extensions);
        fed.wellFormed = tree.wellFormed; // not reported on that way
        d = BothPaths::difference(tree, fed);
        if (!d.isEmpty())
            differs(qPrintable(named("the feed") + QStringLiteral(" (pieces of up to %1)").arg(piece)), d);
        if (!rebuilt)
            differs(qPrintable(named("the feed") + QStringLiteral(" (pieces of up to %1)").arg(piece)),
                    QStringLiteral("the body did not come back as it came"));
    }
    return 0;
}

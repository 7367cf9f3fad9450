// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Response bytes through the whole decoding a query applies to a body.
#include "fuzzsupport.h"

#include "query_p.h"
#include "streamdecoder_p.h"

#include <cstddef>
#include <cstdint>

using Tolvex::QueryPrivate;
using Tolvex::Result;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::installQuietHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    bool wellFormed = false;
    const Result result = QueryPrivate::decodeResponse(body, &wellFormed);

    // The decoder refuses exactly what is not well-formed XML, declares a DTD or has an
    // element with more attributes than the bound.
    FUZZ_CHECK(wellFormed
               == (FuzzSupport::isWellFormedWithoutDtd(body)
                   && !FuzzSupport::hasElementWithMoreAttributes(body, Tolvex::ResponseMarkup::MaxAttributes)));

    if (!wellFormed) {
        FUZZ_CHECK(!result.success());
        FUZZ_CHECK(result.errorCode() == -1);
        FUZZ_CHECK(!result.errorString().isEmpty());
        FUZZ_CHECK(result.data().isEmpty());
        return 0;
    }
    if (result.success()) {
        FUZZ_CHECK(result.errorCode() == -1);
        // Containers past the bound decode as the invalid variant, so no value is
        // deeper than the bound plus the container holding it.
        for (const QVariant &value : result.data())
            FUZZ_CHECK(FuzzSupport::containerDepth(value) <= QueryPrivate::MaxNestingDepth + 1);
    } else {
        FUZZ_CHECK(result.data().isEmpty());
    }
    return 0;
}

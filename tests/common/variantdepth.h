// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_VARIANTDEPTH_H
#define TOLVEX_VARIANTDEPTH_H

#include <QtCore/QVariant>
#include <QtCore/QtGlobal>

namespace TestSupport {

// Containers nested around the deepest value of v (a scalar counts 0).
inline int containerDepth(const QVariant &v)
{
    int deepest = 0;
    if (v.userType() == QMetaType::QVariantList) {
        for (const QVariant &e : v.toList())
            deepest = qMax(deepest, containerDepth(e));
        return deepest + 1;
    }
    if (v.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            deepest = qMax(deepest, containerDepth(it.value()));
        return deepest + 1;
    }
    return 0;
}

} // namespace TestSupport

#endif

// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// One command-line ARG of tolvex-call through its parser. An accepted value must be
// one the library can send; a refused one leaves the value alone and says why.
#include "fuzzsupport.h"

#include "args.h"
#include "query_p.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::installQuietHandler();
    return 0;
}

namespace {

// Qt 5.15's QJsonDocument::fromJson leaks the earlier value of a key given twice in one
// object when that value is an array or an object. Such inputs are parsed with the
// leak checker off; everything else is checked for leaks as usual.
bool hasDuplicateKey(const QByteArray &json)
{
    QVector<QSet<QString>> objects; // keys of each open object; arrays push nothing
    QVector<bool> isObject;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '{' || c == '[') {
            isObject.append(c == '{');
            if (c == '{')
                objects.append(QSet<QString>());
        } else if (c == '}' || c == ']') {
            if (isObject.isEmpty())
                return false;
            if (isObject.takeLast())
                objects.removeLast();
        } else if (c == '"') {
            int end = i + 1;
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (end >= json.size())
                return false;
            int next = end + 1;
            while (next < json.size() && (json.at(next) == ' ' || json.at(next) == '\t' || json.at(next) == '\n'
                                          || json.at(next) == '\r'))
                ++next;
            if (next < json.size() && json.at(next) == ':' && !isObject.isEmpty() && isObject.last()) {
                const QString key = QJsonDocument::fromJson("[" + json.mid(i, end + 1 - i) + "]").array().at(0).toString();
                if (objects.last().contains(key))
                    return true;
                objects.last().insert(key);
            }
            i = end;
        }
    }
    return false;
}

bool encodable(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QDateTime:
        return v.toDateTime().isValid();
    case QMetaType::QVariantList:
        for (const QVariant &e : v.toList()) {
            if (!encodable(e))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!encodable(it.value()))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return -1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const QVariant sentinel(QStringLiteral("untouched"));
    QVariant value = sentinel;
    QString error;
    const bool knownQtLeak = hasDuplicateKey(text.toUtf8());
    if (knownQtLeak)
        __lsan_disable();
    const bool ok = TolvexCall::parseArgument(text, &value, &error);
    if (knownQtLeak)
        __lsan_enable();
    if (!ok) {
        FUZZ_CHECK(value == sentinel);
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(value.isValid());
    FUZZ_CHECK(encodable(value));
    FUZZ_CHECK(!Tolvex::QueryPrivate::marshal(value).isEmpty());
    FUZZ_CHECK(Tolvex::QueryPrivate::encodingProblem(value).isEmpty()); // a query would send it

    // Without the error pointer the parser decides the same.
    QVariant again;
    if (knownQtLeak)
        __lsan_disable();
    const bool okAgain = TolvexCall::parseArgument(text, &again, nullptr);
    if (knownQtLeak)
        __lsan_enable();
    FUZZ_CHECK(okAgain);
    return 0;
}

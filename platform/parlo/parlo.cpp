// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Parlo/parlo.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <libintl.h>

namespace {

struct Domains
{
    QMutex mutex;
    QSet<QByteArray> bound;
};

Domains &domains()
{
    static Domains instance;
    return instance;
}

void bindDomain(const QByteArray &domain, const QByteArray &directory)
{
    bindtextdomain(domain.constData(), directory.constData());
    bind_textdomain_codeset(domain.constData(), "UTF-8");
}

// On first use a domain is bound to the install location, unless a directory was set.
void ensureBound(const char *domain)
{
    const QByteArray name(domain);
    Domains &d = domains();
    QMutexLocker locker(&d.mutex);
    if (d.bound.contains(name))
        return;
    bindDomain(name, QByteArrayLiteral(PARLO_LOCALEDIR));
    d.bound.insert(name);
}

// Fills "%1".."%99" in one pass, so that a substituted text containing "%2" stays as it is.
// A placeholder without a substitution is left in place.
QString fill(const QString &text, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 16 * arguments.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n || !text.at(i + 1).isDigit() || text.at(i + 1) == QLatin1Char('0')) {
            out += c;
            continue;
        }
        int number = text.at(i + 1).digitValue();
        int length = 2;
        if (i + 2 < n && text.at(i + 2).isDigit()) {
            const int two = number * 10 + text.at(i + 2).digitValue();
            // "%12" with fewer than twelve substitutions is "%1" followed by "2".
            if (two <= arguments.size()) {
                number = two;
                length = 3;
            }
        }
        if (number <= arguments.size()) {
            out += arguments.at(number - 1);
            i += length - 1;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

Parlo::Parlo()
    : m_domain(nullptr)
    , m_text(nullptr)
{
}

Parlo parlod(const char *domain, const char *text)
{
    Parlo message;
    message.m_domain = domain;
    message.m_text = text;
    return message;
}

Parlo Parlo::subs(const QString &argument, int fieldWidth, QChar fillChar) const
{
    Parlo message(*this);
    message.m_arguments.append(QStringLiteral("%1").arg(argument, fieldWidth, fillChar));
    return message;
}

Parlo Parlo::subs(int argument, int fieldWidth, int base, QChar fillChar) const
{
    Parlo message(*this);
    message.m_arguments.append(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
    return message;
}

QString Parlo::toString() const
{
    if (!m_text)
        return QString();
    const char *translated = m_text;
    if (m_domain && *m_text) { // an empty msgid would fetch the catalogue's header
        ensureBound(m_domain);
        translated = dgettext(m_domain, m_text);
    }
    return fill(QString::fromUtf8(translated), m_arguments);
}

void Parlo::setCatalogueDirectory(const char *domain, const QString &directory)
{
    if (!domain)
        return;
    const QByteArray name(domain);
    Domains &d = domains();
    QMutexLocker locker(&d.mutex);
    bindDomain(name, QFile::encodeName(directory));
    d.bound.insert(name);
}

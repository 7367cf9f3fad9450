// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef PARLO_PARLO_H
#define PARLO_PARLO_H

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QStringList>

#if defined(PARLO_BUILDING)
#  define PARLO_EXPORT Q_DECL_EXPORT
#else
#  define PARLO_EXPORT Q_DECL_IMPORT
#endif

// A translatable message: looked up in its gettext domain (dgettext) when turned into text,
// then "%1", "%2", ... are filled with the first, second, ... substitution, all in one pass,
// so a substituted text is never scanned for placeholders again; a translation may reorder
// them. A placeholder without a substitution stays as it is.
//
// The language follows the process's locale as gettext sees it (LC_MESSAGES, LANGUAGE),
// English when no catalogue has the text. Catalogues are read as UTF-8. gettext keeps its
// answers until the locale changes: a program that changes LANGUAGE while running then
// switches its locale (setlocale) for the new choice to be seen.
// The domain and text pointers are kept, not copied: pass string literals.
class PARLO_EXPORT Parlo
{
public:
    Parlo();

    Parlo subs(const QString &argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    Parlo subs(int argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    QString toString() const;

    // Where a domain's catalogues are looked for (<directory>/<lang>/LC_MESSAGES/<domain>.mo);
    // by default the library's install location (share/locale). Process-wide.
    static void setCatalogueDirectory(const char *domain, const QString &directory);

private:
    friend PARLO_EXPORT Parlo parlod(const char *domain, const char *text);

    const char *m_domain;
    const char *m_text;
    QStringList m_arguments;
};

PARLO_EXPORT Parlo parlod(const char *domain, const char *text);

#endif

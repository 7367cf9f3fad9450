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

// A translatable message: looked up in its gettext domain when turned into text,
// then "%1", "%2", ... are filled with the substitutions in order.
class PARLO_EXPORT Parlo
{
public:
    Parlo();

    Parlo subs(const QString &argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    Parlo subs(int argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    QString toString() const;

    // Where a domain's catalogues are looked for; by default the install location.
    static void setCatalogueDirectory(const char *domain, const QString &directory);

private:
    friend PARLO_EXPORT Parlo parlod(const char *domain, const char *text);

    const char *m_domain;
    const char *m_text;
    QStringList m_arguments;
};

PARLO_EXPORT Parlo parlod(const char *domain, const char *text);

#endif

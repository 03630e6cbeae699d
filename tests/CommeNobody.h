// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

// Starts a program as "nobody", a user who owns nothing here, with a home and a runtime
// folder of its own, as a session gives one (else Qt makes a runtime folder in /tmp); both
// go with this object; `preparation`, when given, is a shell command run as root first, in
// a mount namespace of the program's own (to mount something over a system folder for it
// alone). Root only.
class CommeNobody {
public:
    CommeNobody()
    {
        const passwd* nobody = ::getpwnam("nobody");
        m_pret = nobody && m_chez.isValid() &&
                 ::chown(QFile::encodeName(m_chez.path()).constData(), nobody->pw_uid,
                         nobody->pw_gid) == 0;
    }

    bool pret() const { return m_pret; }

    void demarrer(QProcess& processus, QProcessEnvironment env, const QString& programme,
                  const QStringList& arguments = {}, const QString& preparation = {}) const
    {
        env.insert(QStringLiteral("HOME"), m_chez.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_chez.path());
        processus.setProcessEnvironment(env);
        const QStringList commeLui = QStringList{QStringLiteral("setpriv"),
                                                 QStringLiteral("--reuid=nobody"),
                                                 QStringLiteral("--regid=nogroup"),
                                                 QStringLiteral("--clear-groups"),
                                                 QStringLiteral("--"),
                                                 programme} +
                                     arguments;
        if (preparation.isEmpty()) {
            processus.start(commeLui.first(), commeLui.mid(1));
            return;
        }
        processus.start(
            QStringLiteral("unshare"),
            QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                        preparation + QStringLiteral(" && exec \"$@\""), QStringLiteral("sh")} +
                commeLui);
    }

private:
    QTemporaryDir m_chez;
    bool m_pret = false;
};

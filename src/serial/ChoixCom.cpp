// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "ChoixCom.h"

#include "common/Echappement.h"

#include <QFile>
#include <QSerialPortInfo>

namespace volet {

// Takes both snapshots, the environment and the console list, at construction. The public
// constructor leaves the last four fields at their defaults, so an object built that way never
// consults a settings file; setting m_environnementSysteme here is what lets reglage and
// reglageDuFichier look at the real environment and at the file.
ChoixCom ChoixCom::duSysteme(const Reglages& lus)
{
    ChoixCom choix(QProcessEnvironment::systemEnvironment(), consolesDuSysteme(),
                   QLatin1String(kDossierNomsStables));
    choix.m_environnementSysteme = true;
    // The desktop's launcher sets no variable: the device it opens is the one the user wrote
    // in the settings file.
    choix.m_fichierReglages = nomAffichable(QFile::encodeName(cheminDesReglages()));
    choix.m_reglageFichier = lus.com1;
    choix.m_refusFichier = lus.refus;
    return choix;
}

ChoixCom::ChoixCom(QProcessEnvironment environnement, QStringList consoles, QString nomsStables)
    : m_environnement(std::move(environnement))
    , m_consoles(std::move(consoles))
    , m_nomsStables(std::move(nomsStables))
{
}

QStringList ChoixCom::consolesDuSysteme()
{
    QFile actives(QStringLiteral("/sys/class/tty/console/active"));
    if (!actives.open(QIODevice::ReadOnly))
        return {};
    return lireConsoles(actives.read(4096));
}

QList<PortPresent> ChoixCom::portsPresents() const
{
    QList<PortPresent> presents;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        presents.append(PortPresent(info.systemLocation(), info.description()));
    // Two sources are merged: what Qt enumerates, with its descriptions, and the adapters found
    // through the kernel, so that one missing from the first list can still be shown.
    return completerPorts(presents, adaptateursDuNoyau(), m_consoles);
}

QByteArray ChoixCom::reglage(qint16 commPort) const
{
    const QString variable = QStringLiteral("VOLET_COM%1").arg(commPort);
    // An environment handed in holds QStrings, so its value is encoded back to file name bytes.
    // The system's is read with qgetenv instead, because a name that is not valid in the locale's
    // encoding would not survive a trip through QString.
    if (!m_environnementSysteme)
        return QFile::encodeName(m_environnement.value(variable));
    return reglageDuFichier(commPort) ? m_reglageFichier : qgetenv(variable.toLatin1().constData());
}

bool ChoixCom::reglageDuFichier(qint16 commPort) const
{
    // An empty VOLET_COM1 counts as unset, so the file takes over. COM2 and above never come from
    // the file.
    return m_environnementSysteme && commPort == 1 && qgetenv("VOLET_COM1").isEmpty();
}

QByteArray ChoixCom::choisir(qint16 commPort) const
{
    // Asking the system for its ports is not free: only when the setting does not say.
    const QByteArray regle = reglage(commPort);
    if (!regle.isEmpty())
        return regle;
    // The environment passed is empty because the setting has just been looked up and found empty.
    // No match becomes an empty name, which callers test with isEmpty.
    return QFile::encodeName(
        peripheriquePour(commPort, QProcessEnvironment(), portsPresents(), m_consoles)
            .value_or(QString()));
}

QString ChoixCom::raison(qint16 commPort, const QByteArray& choisi) const
{
    // A refused file is mentioned only where its COM1 would have counted: not for COM2, nor when
    // VOLET_COM1 is set.
    QString raison = m_refusFichier.isEmpty() || !reglageDuFichier(commPort)
                         ? QString()
                         : QStringLiteral("le fichier de réglages %1 %2 : son réglage COM1 n'est "
                                          "pas pris ; ")
                               .arg(m_fichierReglages, m_refusFichier);
    if (choisi.isEmpty())
        return {};
    if (!reglage(commPort).isEmpty())
        return raison + (reglageDuFichier(commPort)
                             ? QStringLiteral("la ligne COM%1=… de %2 le nomme, et VOLET_COM%1 "
                                              "n'est pas donnée")
                                   .arg(commPort)
                                   .arg(m_fichierReglages)
                             : QStringLiteral("VOLET_COM%1 le nomme").arg(commPort));
    raison += QStringLiteral("ni VOLET_COM%1 ni réglage COM%1 dans le fichier de réglages ; ")
                  .arg(commPort);
    // With no setting, the name itself tells the two remaining cases apart: COM1 chosen as
    // /dev/ttyS0 is the built-in port, any other name is the adapter.
    if (choisi == QByteArray("/dev/ttyS") + QByteArray::number(commPort - 1))
        return raison + QStringLiteral("il existe vraiment et n'est pas la console du système");
    return raison + QStringLiteral("pas de /dev/ttyS%1 qui convienne, et c'est le seul adaptateur "
                                   "USB-série branché")
                        .arg(commPort - 1);
}

QString ChoixCom::demandePar(qint16 commPort) const
{
    return reglageDuFichier(commPort)
               ? QStringLiteral("le réglage COM1 de %1").arg(m_fichierReglages)
               : QStringLiteral("VOLET_COM%1").arg(commPort);
}

} // namespace volet

// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#pragma once

#include "serial/ChoixCom.h"
#include "serial/LigneSerie.h"
#include "serial/NomsStables.h"
#include "serial/PortSerie.h"
#include "serial/PriseLigne.h"
#include "serial/VeilleRetour.h"

#include <QProcessEnvironment>

#include <chrono>
#include <optional>

namespace volet {

// The port on a termios line of its own, LigneSerie (the serial library only lists the
// ports: its open takes and judges lock files by rules of its own). COMn is the device ChoixCom
// chooses at the first open; names go to the system as the bytes they are. prendreLigne takes the
// line, and the port holds it while it is open. After a loss, a VeilleRetour says when to try
// again, under the same name or udev's name for the same adapter; a pseudo-terminal named as itself
// is not waited for.
class PortTermios final : public PortSerie {
    Q_OBJECT
public:
    // COMn as the system's environment, settings file and consoles choose it.
    explicit PortTermios(QObject* parent = nullptr);
    // `nomsStables`: where udev's names by identity and by place are (/dev/serial).
    explicit PortTermios(QProcessEnvironment environnement,
                         QStringList consoles = ChoixCom::consolesDuSysteme(),
                         QString nomsStables = QLatin1String(kDossierNomsStables),
                         QObject* parent = nullptr);
    explicit PortTermios(ChoixCom choix, QObject* parent = nullptr);
    ~PortTermios() override;

    void setCommPort(qint16 numero) override;
    void setSettings(const ParametresLigne& parametres) override;
    void setHandshaking(ControleFlux) override {} // none, the only one
    void setInputLen(qint16 longueur) override;
    ResultatPort setPortOpen(bool ouvert) override;
    bool portOpen() const override;
    qint16 inBufferCount() const override;
    QByteArray input() override;
    bool output(const QByteArray& octets) override;
    qint64 octetsAbandonnes() const override { return m_abandonnes; }
    ParametresLigne parametres() const override { return m_parametres; }
    NomPort nom() const override;

    // Takes COMn ahead of its opening and starts the survey of its other holders on a thread of
    // its own, so that it runs while the window is built: the open that follows awaits it and
    // sets the line up. A failure here is left for that open to meet and say.
    void preparerOuverture();

    // The device as the user or the choice named it, and the one it leads to.
    QString peripherique() const override;
    QString peripheriqueReel() const;
    // Bytes written and not yet on the line: ours, then the driver's.
    qint64 octetsEnAttenteDEmission() const;

    // The buffers' sizes (LigneSerie says what a full one does); a write that does not fit in
    // kTamponEmission is refused.
    static constexpr qint64 kTamponReception = 1024;
    static constexpr qint64 kTamponEmission = 512;
    // The longest a close waits for written bytes to leave.
    static constexpr std::chrono::milliseconds kDelaiVidageMax{1500};

private:
    ResultatPort ouvrir();
    QByteArray cheminOctets() const;
    ResultatPort fermer();
    void surPerte(bool raccroche);
    void fermerApresPerte();
    void essayerRetour();

    ChoixCom m_choix;
    LigneSerie m_ligne{kTamponReception};
    qint16 m_commPort = 1;
    ParametresLigne m_parametres;
    qint16 m_inputLen = 0;
    bool m_perdu = false;
    bool m_emissionRefusee = false;
    bool m_pseudoTerminalNomme = false; // as itself, not through a link
    bool m_averti = false;
    Cause m_causePerte = Cause::Debranche;
    std::optional<QByteArray> m_chemin;                          // chosen at the first open
    std::optional<Resultat<PriseEnCours, EchecPort>> m_preparee; // for the first open
    QByteArray m_nomStable;        // udev's name of the device last opened, if any
    bool m_revenuAilleurs = false; // followed there since the loss
    bool m_fichierSignale = false;
    VeilleRetour m_veille;
    qint64 m_abandonnes = 0;
};

} // namespace volet

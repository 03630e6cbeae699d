// volet — commande de volet roulant sur liaison RS-232.
// SPDX-License-Identifier: MIT
#include "StyleVolet.h"

#include <QIconEngine>

namespace volet {

namespace {

// An icon of the style, made when it is first drawn.
class IconeDifferee : public QIconEngine {
public:
    // The style is only remembered here; no icon is asked for until one is painted or measured.
    IconeDifferee(const QStyle* style, QStyle::StandardPixmap icone)
        : m_style(style)
        , m_icone(icone)
    {
    }
    void paint(QPainter* p, const QRect& zone, QIcon::Mode mode, QIcon::State etat) override
    {
        vraie().paint(p, zone, Qt::AlignCenter, mode, etat);
    }
    QPixmap pixmap(const QSize& taille, QIcon::Mode mode, QIcon::State etat) override
    {
        return vraie().pixmap(taille, mode, etat);
    }
    QSize actualSize(const QSize& taille, QIcon::Mode mode, QIcon::State etat) override
    {
        return vraie().actualSize(taille, mode, etat);
    }
    // The copy carries no icon over and asks the style for its own when first used.
    QIconEngine* clone() const override { return new IconeDifferee(m_style, m_icone); }

private:
    const QIcon& vraie()
    {
        // Painting, pixmaps and size questions all come through here: the first makes the icon,
        // the later ones reuse it.
        if (m_vraie.isNull())
            m_vraie = m_style->standardIcon(m_icone);
        return m_vraie;
    }

    // Not owned: the style must outlive the icons that refer to it.
    const QStyle* m_style;
    QStyle::StandardPixmap m_icone;
    QIcon m_vraie;
};

} // namespace

StyleVolet::StyleVolet(const QString& base)
    : QProxyStyle(base)
{
}

QIcon StyleVolet::standardIcon(StandardPixmap icone, const QStyleOption* option,
                               const QWidget* widget) const
{
    // The deferred icon is given the base style, not this one, which would answer it with yet
    // another deferred icon and never a real one.
    if (icone == SP_ToolBarHorizontalExtensionButton)
        return QIcon(new IconeDifferee(baseStyle(), icone));
    return QProxyStyle::standardIcon(icone, option, widget);
}

} // namespace volet

#!/usr/bin/env bash
# Draws the two pictures of the main window (our own, no third-party image):
#   photo.png  230 x 154: a house front with a window, under a sky
#   icone.png   32 x 32, 16 colours: a window with a green roller shutter half down
# Needs ImageMagick (Debian: imagemagick). Run from this folder.
set -euo pipefail
convert=/usr/bin/convert

"$convert" -size 230x154 gradient:'#5b9bd5-#d8ecfb' \
  -fill '#f5d76e' -draw 'circle 196,26 196,40' \
  -fill '#7cae4a' -draw 'rectangle 0,128 230,154' \
  -fill '#e8d9b5' -draw 'rectangle 40,52 190,136' \
  -fill '#a4452c' -draw 'polygon 30,54 115,14 200,54' \
  -fill '#ffffff' -draw 'rectangle 70,70 160,120' \
  -fill '#8fc6ea' -draw 'rectangle 74,74 113,116' -draw 'rectangle 117,74 156,116' \
  -fill '#6b4226' -draw 'rectangle 172,96 186,136' \
  -fill '#4d7a2e' -draw 'circle 20,118 20,100' -draw 'circle 214,120 214,104' \
  -strip PNG24:photo.png

"$convert" -size 32x32 xc:'#c0c0c0' \
  -fill '#ffffff' -draw 'rectangle 3,3 28,28' \
  -fill '#00c000' -draw 'rectangle 5,5 26,17' \
  -stroke '#008000' -draw 'line 5,8 26,8' -draw 'line 5,11 26,11' -draw 'line 5,14 26,14' \
  -stroke none -fill '#0080ff' -draw 'rectangle 5,18 26,26' \
  -fill '#000000' -draw 'rectangle 14,18 17,26' \
  -colors 16 -strip PNG8:icone.png

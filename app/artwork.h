// The program's artwork, fonts and colours: SVG images from the resource file rendered to
// pixmaps at their design size, the window fonts, and the light window colour.
#ifndef ROWVANE_APP_ARTWORK_H_
#define ROWVANE_APP_ARTWORK_H_

#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace rowvane::app {

// The window's light blue and the destination field's white.
inline const QColor kWindowColor(240, 247, 255);
inline const QColor kFieldColor(255, 255, 255);
// Link labels of the About box.
inline const QColor kLinkColor(0, 70, 213);

// Renders an SVG of the resource file (":/rowvane/images/<name>.svg") at `size` logical
// pixels, sharp on the screen's pixel ratio. A missing image gives a null pixmap.
QPixmap RenderImage(const char* name, QSize size);
// The image at the size it was drawn for.
QPixmap RenderImage(const char* name);

QIcon ProgramIcon();
// The pointing hand shown over links, its hot spot on the finger tip.
QCursor HandCursor();

// Maps the window font families onto fonts with the same metrics where the machine lacks
// them ("Microsoft Sans Serif" and "MS Shell Dlg" onto Arial's metrics). Call once.
void InstallFontSubstitutes();
// "Microsoft Sans Serif", 8 points at 96 dots per inch (11 pixels).
QFont WindowFont();
// Bold Arial with a 16-pixel character cell, for the captions of the four frames.
QFont HeadingFont();
// The About box's "MS Shell Dlg", 8 points.
QFont AboutFont();

}  // namespace rowvane::app

#endif  // ROWVANE_APP_ARTWORK_H_

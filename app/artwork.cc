// Rendering of the program's SVG artwork and the window fonts.
#include "app/artwork.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <mutex>

// The resource file lives in a static library; this pulls it into every program using it.
static void InitArtworkResources() { Q_INIT_RESOURCE(rowvane); }

namespace rowvane::app {
namespace {

void EnsureResources() {
  static std::once_flag once;
  std::call_once(once, InitArtworkResources);
}

QString ImagePath(const char* name) {
  EnsureResources();
  return QStringLiteral(":/rowvane/images/%1.svg").arg(QLatin1String(name));
}

}  // namespace

QPixmap RenderImage(const char* name, QSize size) {
  QSvgRenderer renderer(ImagePath(name));
  if (!renderer.isValid()) return {};
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QPixmap RenderImage(const char* name) {
  QSvgRenderer renderer(ImagePath(name));
  if (!renderer.isValid()) return {};
  return RenderImage(name, renderer.defaultSize());
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(RenderImage("rowvane", {side, side}));
  return icon;
}

QCursor HandCursor() {
  // The finger tip of hand.svg is at (9, 2) of its 32 by 32 pixels.
  return QCursor(RenderImage("hand", {32, 32}), 9, 2);
}

void InstallFontSubstitutes() {
  const QStringList arial_metrics = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("Arimo")};
  QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"), arial_metrics);
  QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), arial_metrics);
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}

QFont WindowFont() {
  QFont font(QStringLiteral("Microsoft Sans Serif"));
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont HeadingFont() {
  QFont font(QStringLiteral("Arial"));
  // Arial's character cell is about 1.15 em: a 16-pixel cell is a 14-pixel em.
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont AboutFont() {
  QFont font(QStringLiteral("MS Shell Dlg"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace rowvane::app

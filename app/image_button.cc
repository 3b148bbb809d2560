// Drawing and keyboard handling of the image buttons.
#include "app/image_button.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

namespace rowvane::app {

// Draws a button purely from pixmaps. Each paint asks CurrentFace() which face the down, focus and
// enabled states call for, and FaceImage() turns that into a pixmap. The up image also sets the
// preferred size, so it is the one image the button depends on.
ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
}

void ImageButton::SetImages(const QPixmap& up, const QPixmap& pressed, const QPixmap& focused,
                            const QPixmap& disabled) {
  up_ = up;
  pressed_ = pressed;
  focused_ = focused;
  disabled_ = disabled;
  // The size hint comes from the up image, so the layout has to ask for it again.
  updateGeometry();
  update();
}

ImageFace ImageButton::CurrentFace() const {
  return ChooseImageFace(isDown(), hasFocus(), isEnabled());
}

const QPixmap& ImageButton::FaceImage(ImageFace face) const {
  const QPixmap* image = &up_;
  switch (face) {
    case ImageFace::kUp:
      break;
    case ImageFace::kPressed:
      image = &pressed_;
      break;
    case ImageFace::kFocused:
      image = &focused_;
      break;
    case ImageFace::kDisabled:
      image = &disabled_;
      break;
  }
  // Returns a reference to a member, null only when the up image is missing too; paintEvent() then
  // draws nothing.
  return image->isNull() ? up_ : *image;
}

QSize ImageButton::sizeHint() const {
  return up_.isNull() ? QSize(16, 16) : up_.deviceIndependentSize().toSize();
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap& image = FaceImage(CurrentFace());
  if (image.isNull()) return;
  // Sizes are compared in device-independent pixels: a 64 pixel image with ratio 2 counts as 32
  // and is drawn unscaled in a 32 pixel button.
  const QSize natural = image.deviceIndependentSize().toSize();
  if (natural == size()) {
    painter.drawPixmap(0, 0, image);
  } else {
    painter.drawPixmap(rect(), image);
  }
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
  // Repeats are left to the base class, so holding Enter down clicks once.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace rowvane::app

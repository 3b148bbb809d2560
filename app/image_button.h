// A push button that is nothing but its images: one for up, pressed, focused and disabled,
// each falling back to the up image when missing. Sized to its up image unless placed.
#ifndef ROWVANE_APP_IMAGE_BUTTON_H_
#define ROWVANE_APP_IMAGE_BUTTON_H_

#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>

#include "app/window_rules.h"

namespace rowvane::app {

class ImageButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ImageButton(QWidget* parent);

  // A null pixmap means "use the up image".
  void SetImages(const QPixmap& up, const QPixmap& pressed, const QPixmap& focused,
                 const QPixmap& disabled);
  // The face drawn now; tests look at it.
  ImageFace CurrentFace() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Enter and Return press the button while it has the focus.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const QPixmap& FaceImage(ImageFace face) const;

  QPixmap up_, pressed_, focused_, disabled_;
};

}  // namespace rowvane::app

#endif  // ROWVANE_APP_IMAGE_BUTTON_H_
